// Long seeded sequences of requests and releases in every placement, run on
// a real heap and on the reference model side by side and compared after
// every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "heap/heap.h"
#include "tests/support/heap_model.h"

namespace {

constexpr int MIXED = -1;  // a placement drawn afresh for every request

struct Sequence {
  int placement;
  bool left_every_step;  // otherwise now and then, so that free runs build up
};

std::string describe(const ::testing::TestParamInfo<Sequence>& info) {
  std::string name = info.param.placement == MIXED ? "mixed" : "placement" + std::to_string(info.param.placement);
  return name + (info.param.left_every_step ? "_left_every_step" : "_left_now_and_then");
}

// Mostly small requests, some large ones, a few that no heap can hold.
uint32_t request_size(std::mt19937& rng) {
  uint32_t kind = rng() % 100;
  if (kind < 70) return rng() % 65;
  if (kind < 95) return 65 + rng() % 960;
  if (kind < 99) return 1025 + rng() % 20000;
  return 0xFFFFFFF0u + rng() % 16;
}

class HeapSequenceTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(HeapSequenceTest, HeapAgreesWithTheModelAfterEveryStep) {
  const Sequence& s = GetParam();
  std::mt19937 rng(1234 + 17 * (s.placement + 1) + (s.left_every_step ? 1 : 0));
  HeapExercise exercise(16384);
  bool checking = true;
  bool tracking = false;
  for (int step = 0; step < 3000; ++step) {
    uint32_t op = rng() % 100;
    std::string fault;
    if (op < 52 || exercise.live_blocks() == 0) {
      uint8_t placement = static_cast<uint8_t>(s.placement == MIXED ? rng() % 8 : s.placement);
      fault = exercise.allocate(request_size(rng), placement);
    } else if (op < 97) {
      fault = exercise.release(rng());
    } else if (op < 99) {
      checking = !checking;
      exercise.set_checking(checking);
    } else {
      tracking = !tracking;
      exercise.set_peak_tracking(tracking);
    }
    ASSERT_EQ(fault, "") << "step " << step;
    ASSERT_EQ(exercise.check_walk(), "") << "step " << step;
    if (s.left_every_step || rng() % 8 == 0) {
      ASSERT_EQ(exercise.check_left(), "") << "step " << step;
      ASSERT_EQ(exercise.check_walk(), "") << "step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllPlacements, HeapSequenceTest,
    ::testing::Values(Sequence{0, true}, Sequence{1, true}, Sequence{2, true}, Sequence{3, true},
                      Sequence{4, true}, Sequence{5, true}, Sequence{6, true}, Sequence{7, true},
                      Sequence{MIXED, true}, Sequence{0, false}, Sequence{1, false},
                      Sequence{2, false}, Sequence{3, false}, Sequence{4, false},
                      Sequence{5, false}, Sequence{6, false}, Sequence{7, false},
                      Sequence{MIXED, false}),
    describe);

}  // namespace
