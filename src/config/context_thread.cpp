/*
 * Runs the context build on a thread with a stack of fixed size and hands back the result. The
 * caller and the thread share one Job, and each failure goes through fail.
 */
#include "config/context_thread.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace qm::config {
namespace {

// Lives on the caller's stack and has no lock: the caller reads it only after the join.
struct Job {
  const ContextThreadHooks* hooks;
  std::optional<AssetTable> assets;
  std::optional<AppContext> result;
  std::string error;
};

// An exception leaving a thread's start function would terminate the process, so each is turned
// into text here.
void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    job->result.emplace(job->hooks->build(std::move(*job->assets)));
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

std::optional<AppContext> fail(const ContextThreadHooks& hooks, const std::string& line) {
  std::ostream& err = hooks.err ? *hooks.err : std::cerr;
  err << line << "\n";
  err.flush();
  if (hooks.exit) {
    hooks.exit(kContextFailureExit);
  } else {
    std::exit(kContextFailureExit);
  }
  return std::nullopt;
}

}  // namespace

std::optional<AppContext> build_context_on_thread(AssetTable assets,
                                                  const ContextThreadHooks& hooks) {
  Job job{&hooks, std::move(assets), std::nullopt, {}};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return fail(hooks, "unable to create thread with 8MiB stack");
  }
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  // pthread calls return their error code, so rc carries the first failure past the attribute
  // clean-up.
  if (rc == 0) rc = hooks.create_thread(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(hooks, "unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // No result after the join means that the build threw.
  if (!job.result) {
    return fail(hooks, "error while building the application context: " + job.error);
  }
  return std::move(job.result);
}

}  // namespace qm::config
