#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace qm::platform {

using TimerId = std::uint64_t;

// The one UI thread's loop. Every window, web view and menu call runs on it.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Runs until quit(); answers the code given to quit(). A quit() that came before run() makes
  // run() answer at once.
  virtual int run() = 0;
  virtual void quit(int code) = 0;

  // Queues fn to run on the UI thread. Callable from any thread; never runs fn inline.
  virtual void post(std::function<void()> fn) = 0;

  // Calls fn on the UI thread after `ms` milliseconds, again every `ms` when repeat is set.
  // Callable from the UI thread only. Answers a handle for cancel_timer (never 0).
  virtual TimerId add_timer(unsigned ms, bool repeat, std::function<void()> fn) = 0;
  // Idempotent; unknown or already fired one-shot ids are ignored.
  virtual void cancel_timer(TimerId id) = 0;

  virtual bool is_ui_thread() const = 0;

  // True once run() has returned (until it runs again): work posted meanwhile does not run, so a
  // thread waiting for the UI thread's answer stops waiting. Any thread.
  virtual bool ended() const { return false; }
};

// Aborts with a message when not called on the UI thread: for code that touches UI state.
void require_ui_thread(const EventLoop& loop, const char* what);

// Runs fn on the UI thread and hands its result back. On the UI thread fn runs at once;
// elsewhere it is posted and the caller waits at most `timeout`. A time-out answers nullopt
// (the closure still runs later, so it must own everything it touches). A void fn answers
// std::monostate.
template <class F>
auto run_on_main(EventLoop& loop, F fn, std::chrono::milliseconds timeout)
    -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate,
                                        std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto call = [](F& f) -> Out {
    if constexpr (std::is_void_v<R>) {
      f();
      return std::monostate{};
    } else {
      return f();
    }
  };
  if (loop.is_ui_thread()) return call(fn);
  auto promise = std::make_shared<std::promise<Out>>();
  auto future = promise->get_future();
  loop.post([promise, call, fn = std::move(fn)]() mutable { promise->set_value(call(fn)); });
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace qm::platform
