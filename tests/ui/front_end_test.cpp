/*
 * Checks that Choose_Front_End walks a null-terminated table, returns the first entry whose
 * can_start gives true, and makes that entry's presenter the one show_message_box uses. The two
 * fake presenters write to the shared string shown, so a test shows a box and then reads there
 * which presenter received it.
 */
#include "installer/ui/front_end.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string shown;
void recording_presenter(const char* caption, const char* text, unsigned style) {
  shown = std::string(caption) + "|" + text + "|" + std::to_string(style);
}
void other_presenter(const char*, const char*, unsigned) { shown = "other"; }

bool yes() { return true; }
bool no() { return false; }

FrontEnd make(const char* name, bool (*can_start)(), MessageBoxPresenter presenter) {
  FrontEnd f{};
  f.name = name;
  f.can_start = can_start;
  f.presenter = presenter;
  return f;
}

class ChooseFrontEnd : public ::testing::Test {
 protected:
  // The presenter is process-wide, so the one in place before the test is kept and put back in
  // TearDown. Starting from other_presenter lets a test tell "left alone" from "replaced".
  void SetUp() override { saved_ = set_message_box_presenter(other_presenter); }
  void TearDown() override { set_message_box_presenter(saved_); }
  MessageBoxPresenter saved_ = nullptr;
};

TEST_F(ChooseFrontEnd, TakesTheFirstThatCanStartAndItsMessageBoxes) {
  FrontEnd window = make("window", no, nullptr);
  FrontEnd terminal = make("terminal", yes, recording_presenter);
  const FrontEnd* table[] = {&window, &terminal, nullptr};
  EXPECT_EQ(Choose_Front_End(table), &terminal);
  show_message_box("Error", "Cannot find installed game path.", MB_STYLE_EXCLAMATION);
  EXPECT_EQ(shown, "Error|Cannot find installed game path.|48");
}

TEST_F(ChooseFrontEnd, OrderDecidesAndAFrontEndWithoutBoxesKeepsThePlatforms) {
  FrontEnd first = make("first", yes, nullptr);
  FrontEnd second = make("second", yes, recording_presenter);
  const FrontEnd* table[] = {&first, &second, nullptr};
  EXPECT_EQ(Choose_Front_End(table), &first);
  show_message_box("Warning", "x", MB_STYLE_INFORMATION);
  EXPECT_EQ(shown, "other");
}

TEST_F(ChooseFrontEnd, NoneWhenNothingCanStart) {
  FrontEnd window = make("window", no, recording_presenter);
  const FrontEnd* table[] = {&window, nullptr};
  EXPECT_EQ(Choose_Front_End(table), nullptr);
  const FrontEnd* empty[] = {nullptr};
  EXPECT_EQ(Choose_Front_End(empty), nullptr);
  // The rejected window carried recording_presenter, so "other" here proves that a front end that
  // can't start leaves the presenter as it was.
  show_message_box("Error", "x", MB_STYLE_EXCLAMATION);
  EXPECT_EQ(shown, "other");
}

}  // namespace
