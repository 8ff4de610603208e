// norwik/poller_epoll.cc: the poller on Linux's epoll.
#include <sys/epoll.h>

#include <array>
#include <cerrno>
#include <unordered_map>

#include "norwik/base/fd.h"
#include "norwik/os/poller.h"

namespace norwik {

struct Poller::State {
  Fd epoll;
  Error startError;
  // What each held descriptor is waited for: epoll tells add from modify.
  std::unordered_map<int, unsigned> interest;
};

Poller::Poller() : state_(std::make_unique<State>()) {
  state_->epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!state_->epoll.Valid()) state_->startError = SystemError("epoll_create1");
}

Poller::~Poller() = default;

Error Poller::Status() const { return state_->startError; }

Error Poller::Set(int fd, unsigned interest) {
  epoll_event ev{};
  ev.events = ((interest & kReadable) ? EPOLLIN : 0u) | ((interest & kWritable) ? EPOLLOUT : 0u);
  ev.data.fd = fd;
  const auto held = state_->interest.find(fd);
  const int op = held == state_->interest.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (::epoll_ctl(state_->epoll.Get(), op, fd, &ev) < 0) return SystemError("epoll_ctl");
  state_->interest[fd] = interest;
  return Error();
}

void Poller::Remove(int fd) {
  if (state_->interest.erase(fd) == 0) return;
  (void)::epoll_ctl(state_->epoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

Error Poller::Wait(int timeoutMs, std::vector<Ready>* out) {
  out->clear();
  std::array<epoll_event, 16> events;
  const int n = ::epoll_wait(state_->epoll.Get(), events.data(), static_cast<int>(events.size()),
                             timeoutMs);
  if (n < 0) return errno == EINTR ? Error() : SystemError("epoll_wait");
  for (int i = 0; i < n; ++i) {
    const uint32_t e = events[i].events;
    unsigned ready = 0;
    if (e & EPOLLIN) ready |= kReadable;
    if (e & EPOLLOUT) ready |= kWritable;
    if (e & (EPOLLERR | EPOLLHUP)) ready |= kBroken;
    out->push_back({events[i].data.fd, ready});
  }
  return Error();
}

}  // namespace norwik
