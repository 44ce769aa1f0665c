/*
 * Ties one file descriptor to an object's lifetime; a move hands it over and leaves -1, meaning
 * none, behind.
 */
#pragma once

#include <unistd.h>

namespace qm::platform::native {

// An open file descriptor, closed when the object ends.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep -1.
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

}  // namespace qm::platform::native
