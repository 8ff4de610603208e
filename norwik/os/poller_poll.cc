// norwik/poller_poll.cc: the poller on poll(2), for the systems without
// epoll. norwik waits on a handful of descriptors, for which poll's walk of
// the whole set costs nothing worth a kqueue.
#include <poll.h>

#include <cerrno>
#include <unordered_map>

#include "norwik/os/poller.h"

namespace norwik {

struct Poller::State {
  std::vector<pollfd> fds;
  std::unordered_map<int, size_t> at;  // a descriptor's place in `fds`
};

Poller::Poller() : state_(std::make_unique<State>()) {}

Poller::~Poller() = default;

Error Poller::Status() const { return Error(); }

Error Poller::Set(int fd, unsigned interest) {
  if (fd < 0) {
    errno = EBADF;
    return SystemError("poll");
  }
  const short events = static_cast<short>(((interest & kReadable) ? POLLIN : 0) |
                                          ((interest & kWritable) ? POLLOUT : 0));
  const auto [it, added] = state_->at.try_emplace(fd, state_->fds.size());
  if (added) {
    state_->fds.push_back({fd, events, 0});
  } else {
    state_->fds[it->second].events = events;
  }
  return Error();
}

void Poller::Remove(int fd) {
  const auto it = state_->at.find(fd);
  if (it == state_->at.end()) return;
  // The last one takes the removed one's place.
  const size_t place = it->second;
  state_->at.erase(it);
  if (place + 1 != state_->fds.size()) {
    state_->fds[place] = state_->fds.back();
    state_->at[state_->fds[place].fd] = place;
  }
  state_->fds.pop_back();
}

Error Poller::Wait(int timeoutMs, std::vector<Ready>* out) {
  out->clear();
  const int n = ::poll(state_->fds.data(), state_->fds.size(), timeoutMs);
  if (n < 0) return errno == EINTR ? Error() : SystemError("poll");
  for (const pollfd& p : state_->fds) {
    if (p.revents == 0) continue;
    unsigned ready = 0;
    if (p.revents & POLLIN) ready |= kReadable;
    if (p.revents & POLLOUT) ready |= kWritable;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= kBroken;
    out->push_back({p.fd, ready});
  }
  return Error();
}

}  // namespace norwik
