/*
 * Waiting and child processes for tests on the GLib main context. A Child keeps one line read
 * pending, each finished line starting the next, while a second asynchronous call watches for the
 * exit. Both move on only while the context runs, which spin_until sees to inside wait_line and
 * wait_exit. End of output and exit are tracked apart, as either may come first.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "support/run_until_glib.h"

namespace qm::test {

bool spin_until(const std::function<bool()>& done, double seconds) {
  const auto timeout =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
  return testing::run_until(done, testing::main_context_turn, timeout);
}

void spin_for(double seconds) {
  spin_until([] { return false; }, seconds);
}

Child::Child(const std::vector<std::string>& argv) {
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  process_ = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!process_) {
    std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start " + argv[0] + ": " + why);
  }
  stdout_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  cancellable_ = g_cancellable_new();
  read_more();
  g_subprocess_wait_async(
      process_, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // A cancelled wait fails here, so the Child is not touched once its destructor has
        // cancelled.
        if (g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr)) {
          static_cast<Child*>(data)->exited_ = true;
        }
      },
      this);
}

Child::~Child() {
  if (!exited_) terminate();
  wait_exit(10);
  g_cancellable_cancel(cancellable_);
  // Let the cancelled read finish before the stream goes.
  spin_for(0.01);
  g_object_unref(stdout_);
  g_object_unref(cancellable_);
  g_object_unref(process_);
}

void Child::read_more() {
  g_data_input_stream_read_line_async(stdout_, G_PRIORITY_DEFAULT, cancellable_, &Child::on_read,
                                      this);
}

void Child::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gsize length = 0;
  gchar* line =
      g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
  // Must come before data is used: cancellation means the Child is being destroyed.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<Child*>(data);
  // A null line is the end of output; a read error counts as the end too, so waits do not hang.
  if (!line) {
    if (error) g_error_free(error);
    self->eof_ = true;
    return;
  }
  self->lines_.push_back(line);
  self->out_ += std::string(line) + "\n";
  g_free(line);
  self->read_more();
}

// Lines read earlier match at once. End of output stops the wait early, so the second search tells
// a match from that.
bool Child::wait_line(const std::string& line, double seconds) {
  return spin_until(
             [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end() || eof_; },
             seconds) &&
         std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

// Waits for the output to end as well, so out() is complete. Death by a signal also gives -1.
int Child::wait_exit(double seconds) {
  if (!spin_until([&] { return eof_ && exited_; }, seconds)) return -1;
  return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
}

void Child::terminate() {
  g_subprocess_send_signal(process_, SIGTERM);
}

int run(const std::vector<std::string>& argv, std::string* out, double seconds) {
  Child child(argv);
  int status = child.wait_exit(seconds);
  if (out) *out = child.out();
  return status;
}

}  // namespace qm::test
