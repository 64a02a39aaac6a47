// The pool record's two lists against plain standard containers doing the
// same steps: the idle list keeps its order through wrap-around and growth,
// the busy multiset finds every value it holds after any mix of inserts and
// removals (removal moves entries of a probe run back; a mistake there loses
// a session that is still held).
#include "session/session_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <vector>

namespace oestest {
namespace {

using oesplugin::BusySessions;
using oesplugin::IdleSessions;

OESSESSION_HANDLE H(std::uintptr_t value) { return reinterpret_cast<OESSESSION_HANDLE>(value); }

std::vector<OESSESSION_HANDLE> Contents(const IdleSessions& list) {
  return std::vector<OESSESSION_HANDLE>(list.begin(), list.end());
}

TEST(IdleSessionsTest, KeepsOrderThroughWrapGrowthAndRemoval) {
  IdleSessions list;
  std::deque<OESSESSION_HANDLE> model;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int action = static_cast<int>(random() % 10);
    const OESSESSION_HANDLE value = H(0x10 * (1 + random() % 64));
    if (action < 4 || model.empty()) {
      list.push_back(value);
      model.push_back(value);
    } else if (action < 6) {
      list.pop_front();
      model.pop_front();
    } else if (action == 6) {
      list.push_front(nullptr);
      model.push_front(nullptr);
    } else {
      const std::size_t at = random() % model.size();
      list.EraseAt(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(list.size(), model.size()) << "step " << step;
    if (!model.empty()) {
      ASSERT_EQ(list.front(), model.front()) << "step " << step;
    }
    if (step % 97 == 0) {
      ASSERT_EQ(Contents(list), std::vector<OESSESSION_HANDLE>(model.begin(), model.end())) << "step " << step;
    }
  }
}

TEST(IdleSessionsTest, FindsTheFirstMatchAndTheFirstOpenSession) {
  IdleSessions list;
  EXPECT_EQ(list.FindOpen(), 0u);
  list.push_back(H(0x20));
  list.push_back(H(0x30));
  list.push_back(H(0x20));
  list.push_front(nullptr);
  EXPECT_EQ(list.Find(H(0x20)), 1u);
  EXPECT_EQ(list.Find(H(0x40)), list.size());
  EXPECT_EQ(list.FindOpen(), 1u);
  list.EraseAt(1);
  EXPECT_EQ(Contents(list), (std::vector<OESSESSION_HANDLE>{nullptr, H(0x30), H(0x20)}));
}

TEST(BusySessionsTest, MatchesAMultisetUnderRandomWork) {
  BusySessions busy;
  std::map<OESSESSION_HANDLE, int> model;
  std::size_t total = 0;
  std::mt19937 random(11);
  for (int step = 0; step < 50000; ++step) {
    // Few distinct values with aligned handles, 0 among them, so runs of
    // colliding probes and repeated values both occur.
    const OESSESSION_HANDLE value = H(0x1000 * (random() % 300));
    if (random() % 2 == 0) {
      busy.insert(value);
      ++model[value];
      ++total;
    } else {
      const bool held = model[value] > 0;
      ASSERT_EQ(busy.erase_one(value), held) << "step " << step;
      if (held) {
        --model[value];
        --total;
      }
    }
    ASSERT_EQ(busy.size(), total);
    if (step % 101 == 0) {
      for (const auto& entry : model) ASSERT_EQ(busy.contains(entry.first), entry.second > 0) << "step " << step;
    }
  }
  for (auto& entry : model) {
    while (entry.second-- > 0) ASSERT_TRUE(busy.erase_one(entry.first));
  }
  EXPECT_TRUE(busy.empty());
  EXPECT_FALSE(busy.contains(nullptr));
}

}  // namespace
}  // namespace oestest
