#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace qm::test {

// Runs the default main context until `done` answers true or `seconds` pass; answers `done()`.
bool spin_until(const std::function<bool()>& done, double seconds = 20);
// Runs the default main context for a while.
void spin_for(double seconds);

// A child process whose output is read line by line while the main context runs.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for a line equal to `line`.
  bool wait_line(const std::string& line, double seconds = 20);
  // Waits for the process to end; answers its exit status (-1 on time-out).
  int wait_exit(double seconds = 30);
  void terminate();
  std::string out() const { return out_; }

 private:
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  void read_more();

  GSubprocess* process_ = nullptr;
  GDataInputStream* stdout_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::vector<std::string> lines_;
  std::string out_;
  bool eof_ = false;
  bool exited_ = false;
};

// Runs a command to its end, the main context running meanwhile (the command may call back
// into this process). Answers the exit status and fills `out` with its standard output.
int run(const std::vector<std::string>& argv, std::string* out = nullptr, double seconds = 30);

}  // namespace qm::test
