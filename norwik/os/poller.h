// norwik/os/poller.h
//
// Poller: the kernel's readiness interface under the event loop, level-
// triggered: epoll on Linux (poller_epoll.cc), poll(2) elsewhere
// (poller_poll.cc). It knows descriptors and what each is waited for, nothing
// of tasks or callbacks.
#ifndef NORWIK_NORWIK_OS_POLLER_H_
#define NORWIK_NORWIK_OS_POLLER_H_

#include <memory>
#include <vector>

#include "norwik/base/error.h"

namespace norwik {

// What a descriptor is waited for, and what the kernel says of it: a set of
// these bits.
enum Readiness : unsigned {
  kReadable = 1,
  kWritable = 2,
  kBroken = 4,  // an error or a hang-up: the next read or write says which
};

class Poller {
 public:
  struct Ready {
    int Fd;
    unsigned Events;  // Readiness bits
  };

  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Whether the kernel gave the poller what it needs (epoll's descriptor).
  Error Status() const;

  // Waits for `fd` to become ready for `interest` (kReadable and/or
  // kWritable); a descriptor already held has its interest replaced.
  Error Set(int fd, unsigned interest);
  // Waits no more for `fd`. Closing a descriptor is no substitute: call this
  // first.
  void Remove(int fd);
  // Waits up to `timeoutMs` (-1: without end) for a held descriptor to become
  // ready and puts the ready ones in `out`, which it clears first. A signal
  // ends the wait early with nothing ready.
  Error Wait(int timeoutMs, std::vector<Ready>* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_POLLER_H_
