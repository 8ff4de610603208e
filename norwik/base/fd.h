// norwik/base/fd.h
//
// Fd: the sole owner of a file descriptor, which it closes when it goes (or
// is given another). Movable, not copyable. The INI library keeps its own
// descriptors: it knows nothing of the updater.
#ifndef NORWIK_NORWIK_BASE_FD_H_
#define NORWIK_NORWIK_BASE_FD_H_

#include <unistd.h>

#include <utility>

namespace norwik {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_FD_H_
