/*
 * Walks a null-terminated table in order; an entry without a start check counts as able, and only
 * the chosen entry's presenters are installed.
 */
#include "installer/ui/front_end.h"

const FrontEnd* Choose_Front_End(const FrontEnd* const* table) {
  for (; *table; ++table) {
    const FrontEnd* front_end = *table;
    if (front_end->can_start && !front_end->can_start()) continue;
    if (front_end->presenter) set_message_box_presenter(front_end->presenter);
    if (front_end->retry_presenter) set_retry_presenter(front_end->retry_presenter);
    return front_end;
  }
  return nullptr;
}
