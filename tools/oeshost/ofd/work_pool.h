// A fixed set of threads for the work that can go wide: reading, inflating
// and hashing entries, and preparing documents for verification. A thread
// that hands work to the pool works on it too while it waits, so that work
// handed in from inside the pool (a document's entries, from the task that
// prepares the document) never waits for a free thread, and `jobs` threads
// in all are busy at most. Components are never called from here: their
// calls stay on the thread that owns the component.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace oeshost {

// The processors this process may run on (what `nproc` reports), at least 1.
std::size_t DefaultJobs();

class WorkPool {
 public:
  using Task = std::function<void(std::size_t index)>;

  // `jobs` threads at work in all, counting the one that waits: jobs - 1 of
  // the pool's own (none for 1).
  explicit WorkPool(std::size_t jobs);
  // Says Cancelled to the tasks that are running and waits for them; those
  // not started are dropped.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  std::size_t Jobs() const { return m_threads.size() + 1; }
  // True once the pool is going away: long tasks may stop early.
  bool Cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

  // Runs task(index) for every index below `count`, on the pool's threads
  // and the caller's, and returns when all have run. The first exception a
  // task throws is thrown here once all have run.
  void ForEach(std::size_t count, const Task& task);

  // Hands `task` to the pool: it runs on a pool thread, or on a thread in
  // WaitUntil. It must not throw.
  void Submit(std::function<void()> task);
  // Returns once `done()` holds, running handed-in work meanwhile. `done`
  // is asked under the pool's lock whenever a task has ended, so it sees
  // what the tasks stored before they returned.
  void WaitUntil(const std::function<bool()>& done);

 private:
  struct Batch;
  void Work();
  void Stop();
  // Runs the batch's indices not yet taken.
  void RunSome(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Batch>& batch);

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<Batch>> m_queue;  // batches with indices not yet taken
  bool m_stop = false;
  std::atomic<bool> m_cancelled{false};
  std::vector<std::thread> m_threads;
};

}  // namespace oeshost
