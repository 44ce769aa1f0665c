/*
 * Runs queued tasks on two independent sets of threads, each with its own mutex, condition
 * variable and queue. post feeds async_loop on threads the constructor starts; post_blocking feeds
 * blocking_loop and starts threads on demand. A blocking thread that idles out can't join itself,
 * so it leaves its handle in blocking_finished_ for a later post_blocking or the destructor.
 */
#include "util/worker_pool.h"

#include <algorithm>
#include <new>

namespace qm::util {

WorkerPool::WorkerPool() : WorkerPool(Options{}) {}

WorkerPool::WorkerPool(Options options) : options_(options) {
  std::size_t n = options_.async_threads;
  // hardware_concurrency may return 0 when the count is unknown; the lower bound covers that too.
  if (n == 0) n = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  // With a bound of 0, post_blocking would never start a thread and its tasks would stay queued.
  if (options_.blocking_max == 0) options_.blocking_max = 1;
  async_threads_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) async_threads_.emplace_back([this] { async_loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(async_mu_);
    async_stop_ = true;
  }
  async_cv_.notify_all();
  // The blocking pool still takes work here, so the last async tasks can hand tasks to it.
  for (auto& t : async_threads_) t.join();

  std::vector<std::thread> all;
  {
    std::lock_guard lock(blocking_mu_);
    blocking_stop_ = true;
    // The handles are joined after the lock is released, since the threads need it to drain the
    // queue and leave.
    for (auto& [id, t] : blocking_threads_) all.push_back(std::move(t));
    blocking_threads_.clear();
    for (auto& t : blocking_finished_) all.push_back(std::move(t));
    blocking_finished_.clear();
  }
  blocking_cv_.notify_all();
  for (auto& t : all) t.join();
}

WorkerPool& WorkerPool::global() {
  alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
  static WorkerPool* const pool = ::new (storage) WorkerPool();
  return *pool;
}

std::size_t WorkerPool::blocking_threads() const {
  std::lock_guard lock(blocking_mu_);
  return blocking_threads_.size();
}

void WorkerPool::post(Task task) {
  {
    std::lock_guard lock(async_mu_);
    if (async_stop_) return;
    async_queue_.push_back(std::move(task));
  }
  async_cv_.notify_one();
}

void WorkerPool::async_loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(async_mu_);
      async_cv_.wait(lock, [this] { return async_stop_ || !async_queue_.empty(); });
      if (async_queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(async_queue_.front());
      async_queue_.pop_front();
    }
    task();
  }
}

void WorkerPool::post_blocking(Task task) {
  std::unique_lock lock(blocking_mu_);
  if (blocking_stop_) return;
  blocking_queue_.push_back(std::move(task));
  join_finished(lock);
  // Compared with the whole queue, because a notified thread counts as idle until it wakes: with
  // one idle thread and two queued tasks, 1 >= 2 fails and another thread starts.
  if (blocking_idle_ >= blocking_queue_.size() ||
      blocking_threads_.size() >= options_.blocking_max) {
    lock.unlock();
    blocking_cv_.notify_one();
    return;
  }
  // The new thread looks itself up under this lock, so it is in the map before it runs.
  std::thread t([this] { blocking_loop(); });
  // Read before the move, which leaves t without an id.
  const auto id = t.get_id();
  blocking_threads_.emplace(id, std::move(t));
}

void WorkerPool::join_finished(std::unique_lock<std::mutex>& lock) {
  if (blocking_finished_.empty()) return;
  // Taking the list under the lock keeps two callers from joining the same thread.
  auto finished = std::move(blocking_finished_);
  blocking_finished_.clear();
  lock.unlock();
  for (auto& t : finished) t.join();
  lock.lock();
}

void WorkerPool::blocking_loop() {
  std::unique_lock lock(blocking_mu_);
  for (;;) {
    ++blocking_idle_;
    // wait_for returns the predicate's value, so a task that arrives just at the timeout is still
    // run.
    const bool woken = blocking_cv_.wait_for(lock, options_.blocking_idle, [this] {
      return blocking_stop_ || !blocking_queue_.empty();
    });
    --blocking_idle_;
    if (blocking_queue_.empty()) {
      if (!woken && !blocking_stop_) {
        // Idle too long: leave, and let the next caller (or the destructor) join this thread.
        auto it = blocking_threads_.find(std::this_thread::get_id());
        if (it != blocking_threads_.end()) {
          blocking_finished_.push_back(std::move(it->second));
          blocking_threads_.erase(it);
        }
      }
      if (!woken || blocking_stop_) return;
      continue;
    }
    Task task = std::move(blocking_queue_.front());
    blocking_queue_.pop_front();
    lock.unlock();
    task();
    task = Task();  // release what the task holds before taking the lock again
    lock.lock();
  }
}

}  // namespace qm::util
