// Requests to stop while a catcher lives: noted, not fatal; afterwards as
// before.
#include "diag/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

void (*handler_of(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(InterruptCatcher, NotesTheSignalsAndPutsBackWhatWasThere) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_EQ(handler_of(signal), SIG_DFL);
    {
      InterruptCatcher catcher;
      EXPECT_FALSE(interrupt_requested());
      {
        InterruptCatcher inner;  // a run inside a run
      }
      std::raise(signal);  // would end the test without the catcher
      EXPECT_TRUE(interrupt_requested());
    }
    EXPECT_EQ(handler_of(signal), SIG_DFL);
  }
}

TEST(InterruptCatcher, ASignalStartedIgnoredStaysIgnoredAndTheFatalPathStopsCatching) {
  std::signal(SIGHUP, SIG_IGN);
  {
    InterruptCatcher catcher;
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_NE(handler_of(SIGINT), SIG_DFL);
    stop_catching_interrupts();
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
  }
  EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  std::signal(SIGHUP, SIG_DFL);
}

}  // namespace
