#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::util {

// A move-only callable without arguments or result.
class Task {
 public:
  Task() = default;
  template <typename F>
  requires(!std::same_as<std::decay_t<F>, Task> && std::invocable<std::decay_t<F>&>) Task(F&& f)
      : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

  void operator()() { impl_->run(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void run() = 0;
  };
  template <typename F>
  struct Model final : Concept {
    template <typename G>
    explicit Model(G&& g) : f(std::forward<G>(g)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Concept> impl_;
};

// The process's workers: a fixed set of threads for short tasks (commands that run as tasks),
// and a blocking pool that grows up to a bound for work that waits (file input and output, the
// credential store, HTTP exchanges, which are blocking here). Each pool has one queue under one
// lock; no lock is held while a task runs. A task's result or exception reaches its future.
class WorkerPool {
 public:
  struct Options {
    std::size_t async_threads = 0;  // 0: one per processor, at least 2
    std::size_t blocking_max = 256;
    std::chrono::milliseconds blocking_idle{10'000};  // an idle blocking thread then ends
  };

  WorkerPool();
  explicit WorkerPool(Options options);
  // Runs every task queued so far, then joins the threads. Tasks handed in after that point
  // are dropped: their futures report a broken promise.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  template <typename F>
  auto spawn(F&& f) {
    return submit(std::forward<F>(f), false);
  }
  template <typename F>
  auto spawn_blocking(F&& f) {
    return submit(std::forward<F>(f), true);
  }

  // The process-wide pool, made on first use and never destroyed (tasks may still be running
  // when the process exits; waiting for them would hold up the exit).
  static WorkerPool& global();

  std::size_t blocking_threads() const;

 private:
  template <typename F>
  auto submit(F&& f, bool blocking) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    std::packaged_task<R()> task(std::forward<F>(f));
    auto future = task.get_future();
    if (blocking)
      post_blocking(Task(std::move(task)));
    else
      post(Task(std::move(task)));
    return future;
  }

  void post(Task task);
  void post_blocking(Task task);
  void async_loop();
  void blocking_loop();
  void join_finished(std::unique_lock<std::mutex>& lock);

  Options options_;

  std::mutex async_mu_;
  std::condition_variable async_cv_;
  std::deque<Task> async_queue_;
  bool async_stop_ = false;
  std::vector<std::thread> async_threads_;

  mutable std::mutex blocking_mu_;
  std::condition_variable blocking_cv_;
  std::deque<Task> blocking_queue_;
  bool blocking_stop_ = false;
  std::size_t blocking_idle_ = 0;
  std::map<std::thread::id, std::thread> blocking_threads_;
  std::vector<std::thread> blocking_finished_;  // ended on idle, waiting to be joined
};

}  // namespace qm::util
