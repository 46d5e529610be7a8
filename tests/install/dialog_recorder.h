#pragma once
// A dialog stand-in that records every message sent to its controls, for the
// install-run tests and the end-to-end install program alike.
#include <cstdint>
#include <vector>

#include "installer/ui/dialog_host.h"

class DialogRecorder : public DialogHost {
 public:
  struct Message {
    int id;
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
  };
  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    messages.push_back({id, message, wparam, lparam});
    return 0;
  }
  std::vector<Message> messages;
};
