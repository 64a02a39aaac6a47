// The work pool and the digests made on it: every task runs once, work
// handed in from inside the pool never waits for a thread, and the digests
// of a package are the same on any number of threads, a damaged entry
// reported as the first one in archive order.
#include "ofd/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "ofd/digest.h"
#include "ofd/entry_digests.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::DigestAlgorithm;
using oeshost::WorkPool;

TEST(WorkPool, RunsEveryIndexOnceOnAtMostItsThreads) {
  for (const std::size_t jobs : {1u, 2u, 8u}) {
    SCOPED_TRACE(jobs);
    WorkPool pool(jobs);
    EXPECT_EQ(pool.Jobs(), jobs);
    std::vector<std::atomic<int>> runs(1000);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    pool.ForEach(runs.size(), [&](std::size_t index) {
      ++runs[index];
      const std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    EXPECT_LE(threads.size(), jobs);

    EXPECT_THROW(pool.ForEach(10,
                              [](std::size_t index) {
                                if (index == 7) throw std::runtime_error("task 7");
                              }),
                 std::runtime_error);
  }
}

// Documents handed in, each spreading its entries over the same pool: the
// tasks inside tasks finish with every thread already busy, and with none.
TEST(WorkPool, WorkHandedInFromInsideThePoolNeverWaitsForAThread) {
  for (const std::size_t jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    WorkPool pool(jobs);
    constexpr std::size_t kDocuments = 12;
    std::vector<std::atomic<std::size_t>> sums(kDocuments);
    std::atomic<std::size_t> finished{0};
    for (std::size_t d = 0; d < kDocuments; ++d) {
      pool.Submit([&, d] {
        pool.ForEach(50, [&](std::size_t index) { sums[d] += index; });
        ++finished;
      });
    }
    pool.WaitUntil([&] { return finished.load() == kDocuments; });
    for (const auto& sum : sums) EXPECT_EQ(sum.load(), 50u * 49u / 2);
  }
}

TEST(EntryDigests, AreTheSameOnAnyNumberOfThreads) {
  Entries entries;
  for (int i = 0; i < 40; ++i)
    entries.emplace_back("Doc_0/Res/e" + std::to_string(i) + ".bin", std::string(i * 997, 'a' + i % 26));
  const oeshost::Package package = PackageOf(entries);
  for (const std::size_t jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    WorkPool pool(jobs);
    oeshost::EntryDigests digests(package);
    digests.WantAll(DigestAlgorithm::kSm3);
    digests.Want(3, DigestAlgorithm::kMd5);
    digests.Compute(&pool);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(digests.Get(i, DigestAlgorithm::kSm3), oeshost::DigestBytes(DigestAlgorithm::kSm3, entries[i].second));
    }
    EXPECT_EQ(digests.Get(3, DigestAlgorithm::kMd5), oeshost::DigestBytes(DigestAlgorithm::kMd5, entries[3].second));
    EXPECT_THROW(digests.Get(4, DigestAlgorithm::kMd5), std::logic_error);  // never asked for
    // Asked for later, made by a second pass over that entry alone.
    digests.Want(4, DigestAlgorithm::kSha256);
    digests.Compute(&pool);
    EXPECT_EQ(digests.Get(4, DigestAlgorithm::kSha256),
              oeshost::DigestBytes(DigestAlgorithm::kSha256, entries[4].second));
  }
}

// A pass begun while the component connects: its digests are there once
// asked for, and one abandoned (the run ends early) ends with its owner.
TEST(EntryDigests, APassBegunEarlyServesOrEndsWithItsOwner) {
  Entries entries;
  for (int i = 0; i < 20; ++i) entries.emplace_back("e" + std::to_string(i) + ".bin", std::string(300000, 'a' + i));
  const oeshost::Package package = PackageOf(entries);
  WorkPool pool(4);
  {
    oeshost::EntryDigests digests(package);
    digests.WantAll(DigestAlgorithm::kSm3);
    digests.Start(pool);
    digests.Want(2, DigestAlgorithm::kSha1);  // asked for meanwhile: made by Compute
    digests.Compute(&pool);
    EXPECT_EQ(digests.Get(19, DigestAlgorithm::kSm3), oeshost::DigestBytes(DigestAlgorithm::kSm3, entries[19].second));
    EXPECT_EQ(digests.Get(2, DigestAlgorithm::kSha1), oeshost::DigestBytes(DigestAlgorithm::kSha1, entries[2].second));
  }
  for (int i = 0; i < 3; ++i) {
    oeshost::EntryDigests abandoned(package);
    abandoned.WantAll(DigestAlgorithm::kSm3);
    abandoned.Start(pool);
  }
}

TEST(EntryDigests, ReportTheFirstDamagedEntryInArchiveOrder) {
  Entries entries;
  for (int i = 0; i < 10; ++i) entries.emplace_back("e" + std::to_string(i) + ".bin", std::string(5000 + i, 'x'));
  const std::string zip = Streamed(Streamed(BuildZip(entries), "e6.bin", false), "e3.bin", false);
  const oeshost::Package package = oeshost::Package::ReadMemory("bad.ofd", zip.data(), zip.size());
  for (const std::size_t jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    WorkPool pool(jobs);
    oeshost::EntryDigests digests(package);  // nothing asked for: every entry is read all the same
    try {
      digests.Compute(&pool);
      ADD_FAILURE() << "computed without an error";
    } catch (const oeshost::InputError& error) {
      EXPECT_EQ(error.Kind(), oeshost::ErrorKind::kDamagedEntry);
      EXPECT_NE(std::string(error.what()).find("bad.ofd: e3.bin: damaged"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace oeshosttest
