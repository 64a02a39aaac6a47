/*
 * Checks that CCA_Context keeps one shared instance per process: Create makes it once, Get returns
 * it or null, Destroy drops it. Because that state outlives a test, the fixture destroys it before
 * and after each test.
 */
#include "base/ca_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CCA_ContextTest : public ::testing::Test {
 protected:
  void SetUp() override { CCA_Context::Destroy(); }
  void TearDown() override { CCA_Context::Destroy(); }
};

TEST_F(CCA_ContextTest, CreateGetDestroy) {
  EXPECT_EQ(nullptr, CCA_Context::Get());
  CCA_Context::Create();
  CCA_Context* first = CCA_Context::Get();
  ASSERT_NE(nullptr, first);
  CCA_Context::Create();  // one exists: nothing happens
  EXPECT_EQ(first, CCA_Context::Get());
  CCA_Context::Destroy();
  EXPECT_EQ(nullptr, CCA_Context::Get());
  CCA_Context::Destroy();  // none left: harmless
  EXPECT_EQ(nullptr, CCA_Context::Get());
}

TEST_F(CCA_ContextTest, ConcurrentCreateMakesOneContext) {
  constexpr int kThreads = 8;
  std::vector<CCA_Context*> seen(kThreads, nullptr);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it. Each thread writes its own slot,
    // so no lock is needed, and join makes the writes visible.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      CCA_Context::Create();
      seen[static_cast<std::size_t>(i)] = CCA_Context::Get();
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  // Without this check, eight null pointers would also compare equal.
  ASSERT_NE(nullptr, seen[0]);
  for (CCA_Context* context : seen) EXPECT_EQ(seen[0], context);
}

}  // namespace
