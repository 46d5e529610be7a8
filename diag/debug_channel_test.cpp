#include "diag/debug_channel.h"

#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/debug_console.h"
#include "tests/support/debug_viewer.h"
#include "diag/process.h"
#include "tests/support/console_screen.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::HasSubstr;

void* ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }

const char* const TRACE = "Update_Files(%p, %s, %s)\n";
const char* const TRACED = "Update_Files(00001f00, C:\\GAME\\, UPDATE.PL)\r\n";

void trace_update_files() { Debug_Trace(TRACE, ptr(0x1f00), "C:\\GAME\\", "UPDATE.PL"); }

// Everything this process has handed a viewer, waiting a little for
// stragglers. The viewer protocol is shared by every program of the session,
// so the traces of other programs running beside the test are left out.
std::vector<ViewerMessage> drain(DebugViewer& viewer) {
  std::vector<ViewerMessage> got;
  ViewerMessage m;
  while (viewer.next_message(&m, 300))
    if (m.process_id == current_process_id()) got.push_back(m);
  return got;
}

class DebugChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_debug_console();
    set_environment_variable("DUAL_MONITOR", nullptr);
  }
  void TearDown() override {
    set_system_version_query(nullptr);
    set_viewer_starter(nullptr);
    reset_debug_console();
    set_environment_variable("DUAL_MONITOR", nullptr);
    set_environment_variable("QM_CONSOLE_FILE", nullptr);
  }
};

TEST_F(DebugChannelTest, ActiveConsoleTakesTheMessageAlone) {
  TempDir dir;
  std::string file = dir.file("console.mda");
  set_environment_variable("QM_CONSOLE_FILE", file.c_str());
  set_environment_variable("DUAL_MONITOR", "1");
  DebugViewer viewer;
  testing::internal::CaptureStderr();
  trace_update_files();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console_screen_text(file, 80, 25).substr(0, 44),
            "Update_Files(00001f00, C:\\GAME\\, UPDATE.PL)\n");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(drain(viewer).empty());
}

TEST_F(DebugChannelTest, WithoutConsoleTheMessageGoesToTheDebugger) {
  if (debug_viewer_protocol_available()) {
    DebugViewer viewer;
    ASSERT_TRUE(viewer.running());
    trace_update_files();
    std::vector<ViewerMessage> got = drain(viewer);
    ASSERT_FALSE(got.empty());
    // The system's own debugger output may deliver the text too; every copy
    // is the same.
    for (const ViewerMessage& m : got) {
      EXPECT_EQ(m.text, TRACED);
      EXPECT_EQ(m.process_id, current_process_id());
    }
    EXPECT_EQ(debug_viewer_start_latch(), 0u);
  } else {
    // Standard error is the player's: a trace reaches it only where a
    // developer asks for it there.
    testing::internal::CaptureStderr();
    trace_update_files();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    set_environment_variable("QM_DEBUG_CHANNEL", "stderr");
    testing::internal::CaptureStderr();
    trace_update_files();
    set_environment_variable("QM_DEBUG_CHANNEL", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), TRACED);
  }
}

TEST_F(DebugChannelTest, LongMessagesKeepTheirWholeText) {
  std::string long_text(3000, 'q');
  if (!debug_viewer_protocol_available()) {
    set_environment_variable("QM_DEBUG_CHANNEL", "stderr");
    testing::internal::CaptureStderr();
    Debug_Trace("%s", long_text.c_str());
    set_environment_variable("QM_DEBUG_CHANNEL", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(2047, 'q'));
    return;
  }
  DebugViewer viewer;
  Debug_Trace("%s", long_text.c_str());
  std::vector<ViewerMessage> got = drain(viewer);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().text, std::string(2047, 'q'));
}

class ViewerProtocolTest : public DebugChannelTest {
 protected:
  void SetUp() override {
    if (!debug_viewer_protocol_available()) GTEST_SKIP() << "no debug-output viewer protocol here";
    DebugChannelTest::SetUp();
    // A message that reaches a viewer leaves the start latch clear.
    DebugViewer viewer;
    trace_update_files();
    drain(viewer);
  }
};

SystemVersion nt3() { return SystemVersion{2, 3}; }
SystemVersion nt4() { return SystemVersion{2, 4}; }
SystemVersion windows95() { return SystemVersion{1, 4}; }

SystemVersion windows10() { return SystemVersion{2, 10}; }

TEST_F(ViewerProtocolTest, OwnViewerDeliveryOnlyWhereTheSystemHasNone) {
  DebugViewer viewer;
  // How many copies arrive besides ours depends on the system's own
  // debugger output; on every NT that output already reaches the viewer,
  // so the channel adds its own copy only on the older systems.
  const struct {
    SystemVersionQuery query;
    size_t ours;
  } versions[] = {{windows95, 1}, {nt4, 0}, {nt3, 0}, {windows10, 0}};
  size_t baseline = 0;
  bool have_baseline = false;
  for (const auto& v : versions) {
    set_system_version_query(v.query);
    trace_update_files();
    size_t copies = drain(viewer).size();
    if (!have_baseline) {
      baseline = copies - v.ours;
      have_baseline = true;
    }
    EXPECT_EQ(copies, baseline + v.ours);
  }
}

TEST_F(ViewerProtocolTest, AViewerGetsEachTraceOnce) {
  set_system_version_query(nullptr);
  DebugViewer viewer;
  trace_update_files();
  trace_update_files();
  EXPECT_EQ(drain(viewer).size(), 2u);
}

TEST_F(ViewerProtocolTest, ViewerWithoutDataEventGetsNothingAndNoOneWaits) {
  DebugViewer half(DebugViewer::Objects::buffer_ready_only);
  ASSERT_TRUE(half.running());
  trace_update_files();  // would block for good if it waited for the buffer
  EXPECT_EQ(debug_viewer_start_latch(), 0u);
}

int g_starts = 0;
std::unique_ptr<DebugViewer> g_started;

void count_start() { ++g_starts; }
void start_our_viewer() {
  ++g_starts;
  g_started.reset(new DebugViewer);
}

TEST_F(ViewerProtocolTest, OneStartIsTriedUntilAViewerIsFound) {
  g_starts = 0;
  set_viewer_starter(count_start);
  trace_update_files();
  EXPECT_EQ(g_starts, 1);
  EXPECT_EQ(debug_viewer_start_latch(), 1u);
  trace_update_files();
  EXPECT_EQ(g_starts, 1);
  {
    // A viewer started by hand gets the next message and clears the latch.
    DebugViewer viewer;
    trace_update_files();
    EXPECT_EQ(g_starts, 1);
    EXPECT_EQ(debug_viewer_start_latch(), 0u);
    std::vector<ViewerMessage> got = drain(viewer);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().text, TRACED);
  }
  // Once that viewer has gone, one more start is tried.
  trace_update_files();
  EXPECT_EQ(g_starts, 2);
  EXPECT_EQ(debug_viewer_start_latch(), 1u);
  trace_update_files();
  EXPECT_EQ(g_starts, 2);
}

TEST_F(ViewerProtocolTest, StartedViewerReceivesTheFirstMessage) {
  g_starts = 0;
  set_viewer_starter(start_our_viewer);
  trace_update_files();
  EXPECT_EQ(g_starts, 1);
  EXPECT_EQ(debug_viewer_start_latch(), 0u);
  ASSERT_TRUE(g_started);
  std::vector<ViewerMessage> got = drain(*g_started);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().text, TRACED);
  g_started.reset();
}

TEST_F(ViewerProtocolTest, DefaultStartFindsNoViewerAndLatches) {
  // No "dbwin32.exe" exists along the test's PATH.
  trace_update_files();
  EXPECT_EQ(debug_viewer_start_latch(), 1u);
  trace_update_files();
  EXPECT_EQ(debug_viewer_start_latch(), 1u);
}

}  // namespace
