/*
 * Runs numbered tasks on a fixed set of threads plus the caller's own. ForEach and Submit wrap
 * work in a Batch, a shared counter of indices that every helping thread draws from through
 * RunSome. One mutex guards the queue and the counters, and one condition variable serves idle
 * workers and waiting callers alike.
 */
#include "ofd/work_pool.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace oeshost {

std::size_t DefaultJobs() {
  std::size_t count = 0;
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
    // becomes 1010, 1000, then 0, giving 3.
    for (; process != 0; process &= process - 1) ++count;
  }
#elif defined(__linux__)
  // The processors this process may use (taskset, cgroups' cpusets), as
  // nproc counts them; hardware_concurrency counts every one online.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<std::size_t>(CPU_COUNT(&set));
#endif
  // Reached when the affinity query failed or the platform has none; hardware_concurrency may
  // itself return 0, hence the floor of 1 below.
  if (count == 0) count = std::thread::hardware_concurrency();
  return std::max<std::size_t>(count, 1);
}

struct WorkPool::Batch {
  std::function<void()> single;  // a task handed in with Submit
  const Task* task = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;  // the next index to take
  std::size_t done = 0;  // indices that have run
  std::exception_ptr error;
};

WorkPool::WorkPool(std::size_t jobs) {
  // With 4 jobs, 3 threads start and the waiting caller is the fourth; testing first keeps 0 from
  // wrapping around.
  const std::size_t threads = jobs > 1 ? jobs - 1 : 0;
  m_threads.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the process.
    Stop();  // the threads made so far, before the error goes on
    throw;
  }
}

WorkPool::~WorkPool() { Stop(); }

void WorkPool::Stop() {
  m_cancelled.store(true, std::memory_order_relaxed);
  {
    // Set under the mutex so that a worker between testing its condition and falling asleep cannot
    // miss the wake-up.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
}

void WorkPool::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    if (m_stop) return;
    RunSome(lock, m_queue.front());
  }
}

void WorkPool::RunSome(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Batch>& shared) {
  const std::shared_ptr<Batch> batch = shared;  // the queue may drop its own
  while (batch->next < batch->count) {
    const std::size_t index = batch->next++;
    // Taking the last index unqueues the batch, though earlier indices may still be running, so
    // the front of the queue always has work left. A batch ForEach never queued is simply not
    // found.
    if (batch->next == batch->count) {
      const auto queued = std::find(m_queue.begin(), m_queue.end(), batch);
      if (queued != m_queue.end()) m_queue.erase(queued);
    }
    // Tasks run unlocked, so they can go in parallel and call ForEach themselves.
    lock.unlock();
    std::exception_ptr error;
    try {
      if (batch->task) {
        (*batch->task)(index);
      } else {
        batch->single();
      }
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !batch->error) batch->error = error;
    if (++batch->done == batch->count) m_wake.notify_all();
  }
}

void WorkPool::ForEach(std::size_t count, const Task& task) {
  if (count == 0) return;
  auto batch = std::make_shared<Batch>();
  batch->task = &task;
  batch->count = count;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_threads.empty() && count > 1) {
    // In front: a document already begun is finished before others start.
    m_queue.push_front(batch);
    m_wake.notify_all();
  }
  RunSome(lock, batch);
  // Other threads may still be running indices they took; returning sooner would leave them a
  // dangling pointer to the caller's task.
  m_wake.wait(lock, [&] { return batch->done == batch->count; });
  if (batch->error) std::rethrow_exception(batch->error);
}

void WorkPool::Submit(std::function<void()> task) {
  auto batch = std::make_shared<Batch>();
  batch->single = std::move(task);
  batch->count = 1;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(batch));
  }
  m_wake.notify_all();
}

void WorkPool::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The mutex is not recursive, so `done` must not call back into the pool.
  while (!done()) {
    if (!m_queue.empty()) {
      RunSome(lock, m_queue.front());
    } else {
      m_wake.wait(lock);
    }
  }
}

}  // namespace oeshost
