// Helper threads: each body runs once and is over, with what it held, when
// join() returns; the pool's threads are taken again by the next helpers,
// and helpers beyond them still get threads of their own.
#include "files/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(HelperThread, JoinReturnsOnceTheBodyAndWhatItHeldAreGone) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::atomic<bool> ran{false};
  HelperThread helper([held = std::move(held), &ran] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ran = *held == 7;
  });
  EXPECT_TRUE(helper.joinable());
  helper.join();
  EXPECT_FALSE(helper.joinable());
  EXPECT_TRUE(ran);
  EXPECT_TRUE(watch.expired());
}

TEST(HelperThread, KeptThreadsAreTakenAgainAndMoreAreStartedWhenAllAreBusy) {
  Keep_Helper_Threads(2);
  // One after the other: the same few threads serve every helper.
  std::set<std::thread::id> serving;
  for (int i = 0; i < 20; ++i) {
    std::thread::id id;
    HelperThread([&id] { id = std::this_thread::get_id(); }).join();
    serving.insert(id);
  }
  EXPECT_LE(serving.size(), 2u);
  EXPECT_EQ(serving.count(std::this_thread::get_id()), 0u);

  // Twelve at once, each waiting for all the others: none waits for a
  // thread another holds.
  constexpr int AT_ONCE = 12;
  std::mutex lock;
  std::condition_variable all_there;
  int there = 0;
  std::vector<HelperThread> helpers;
  for (int i = 0; i < AT_ONCE; ++i)
    helpers.emplace_back([&] {
      std::unique_lock<std::mutex> hold(lock);
      ++there;
      all_there.notify_all();
      all_there.wait(hold, [&] { return there == AT_ONCE; });
    });
  // Moved and destroyed helpers join as they go.
  HelperThread moved = std::move(helpers.back());
  helpers.pop_back();
  EXPECT_TRUE(moved.joinable());
  helpers.clear();
  moved = HelperThread();
  EXPECT_EQ(there, AT_ONCE);
}

}  // namespace
