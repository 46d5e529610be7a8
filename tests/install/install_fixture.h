#pragma once
// Shared pieces of the tree-copy and install-run tests: a current heap for
// the library reader, a dialog stand-in that records what it is sent, and
// fixture archives written to disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "heap/heap.h"
#include "tests/install/dialog_recorder.h"
#include "tests/support/lib2_writer.h"
#include "tests/support/temp_dir.h"

// The recorder, with the progress steps it was sent counted and checked.
class RecordingHost : public DialogRecorder {
 public:
  // How many progress steps of one arrived at the progress bar; any other
  // delta, or a delta to another control, counts as a fault.
  size_t steps() const {
    size_t n = 0;
    for (const Message& m : messages)
      if (m.message == PBM_DELTAPOS_MSG) {
        EXPECT_EQ(m.id, IDC_PROGRESS);
        EXPECT_EQ(m.wparam, 1u);
        ++n;
      }
    return n;
  }
};

// A host that answers the install's questions from a list, and records them.
class AnsweringHost : public RecordingHost {
 public:
  DialogAnswer ask(DialogQuestion question, const char* caption, const char* text) override {
    questions.push_back({question, text});
    if (on_ask) on_ask();
    if (answers.empty()) return DialogHost::ask(question, caption, text);
    DialogAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<DialogAnswer> answers;
  std::vector<std::pair<DialogQuestion, std::string>> questions;
  std::function<void()> on_ask;
};

// A heap made current for one test, as start-up provides one for the run.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Create_Heap(16 << 20, &heap_, "InstallTestHeap");
    previous_ = Set_Current_Heap(&heap_);
  }
  void TearDown() override {
    Set_Current_Heap(previous_);
    Destroy_Heap(&heap_);
  }

 private:
  Heap heap_{};
  Heap* previous_ = nullptr;
};

// A member whose bytes are a library: a nested archive.
inline Lib2Member nested(const std::string& full_name, const std::vector<Lib2Member>& members) {
  return lib2_member(full_name, make_library(members));
}

// Bytes that differ from position to position, so a chunk out of place shows.
inline std::string pattern(size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// A directory path without its trailing separator.
inline std::string without_separator(const std::string& dir) { return dir.substr(0, dir.size() - 1); }
