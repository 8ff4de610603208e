#include "norwik/os/loop.h"

#include <algorithm>
#include <climits>

#include <poll.h>

namespace norwik {
namespace {

// A spawned task: starts at once, frees itself at its end.
detail::Detached runDetached(Task<void> task, int* live) {
  co_await std::move(task);
  --*live;
}

}  // namespace

EventLoop::EventLoop() = default;

EventLoop::~EventLoop() = default;

void EventLoop::Spawn(Task<void> task) {
  ++live_;
  runDetached(std::move(task), &live_);
}

Error EventLoop::Run() {
  if (!runWhile([this] { return live_ > 0; })) return Error::Failure(kStuckTask);
  return Error();
}

Error EventLoop::RunUntilDone(Task<void> task) {
  // Shared with the task, which may end after a give-up has returned.
  auto done = std::make_shared<bool>(false);
  auto wrap = [](Task<void> t, std::shared_ptr<bool> flag) -> Task<void> {
    co_await std::move(t);
    *flag = true;
  };
  Spawn(wrap(std::move(task), done));
  if (!runWhile([&] { return !*done; })) return Error::Failure(kStuckTask);
  return Error();
}

Error EventLoop::Watch(int fd, unsigned interest, DescriptorCallback callback) {
  if (Error err = poller_.Status(); err.Failed()) return err;
  if (Error err = poller_.Set(fd, interest); err.Failed()) return err;
  watched_[fd] = std::move(callback);
  return Error();
}

void EventLoop::Unwatch(int fd) {
  if (watched_.erase(fd) != 0) poller_.Remove(fd);
}

EventLoop::TimerId EventLoop::CallAt(Clock::time_point when, std::function<void()> callback) {
  const TimerId id{when, nextTimer_++};
  timers_.emplace(id, std::move(callback));
  return id;
}

void EventLoop::Cancel(TimerId id) { timers_.erase(id); }

bool EventLoop::resumeWoken() {
  if (ready_.empty()) return false;
  // Those woken meanwhile wait for the next turn: a task that wakes itself
  // again cannot starve the others. They queue behind the ones counted here,
  // taken from the front in place (a second queue to swap with would cost an
  // allocation on every turn).
  for (size_t n = ready_.size(); n > 0 && !ready_.empty(); --n) {
    const std::coroutine_handle<> h = ready_.front();
    ready_.pop_front();
    h.resume();
  }
  return true;
}

bool EventLoop::callDueTimers() {
  const auto now = Clock::now();
  bool called = false;
  // Only those due before this turn began: a callback may set a timer for now.
  const TimerId last{now, nextTimer_};
  while (!timers_.empty() && timers_.begin()->first < last) {
    auto node = timers_.extract(timers_.begin());
    node.mapped()();
    called = true;
  }
  return called;
}

bool EventLoop::turn() {
  if (resumeWoken() || callDueTimers()) return true;
  if (watched_.empty() && timers_.empty()) return false;

  int waitMs = -1;
  if (!timers_.empty()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first.When - Clock::now());
    waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
  }
  if (Error err = poller_.Wait(waitMs, &events_); err.Failed()) {
    // Without a poller (no epoll descriptor to be had) the timers still
    // come: sleep until the next one instead of spinning.
    (void)::poll(nullptr, 0, waitMs);
    return true;
  }
  for (const Poller::Ready& ready : events_) {
    const auto it = watched_.find(ready.Fd);
    if (it == watched_.end()) continue;  // unwatched by an earlier callback
    // A copy: the callback may unwatch or re-watch its own descriptor.
    const DescriptorCallback callback = it->second;
    callback(ready.Events);
  }
  return true;
}

bool EventLoop::runWhile(const std::function<bool()>& more) {
  while (more()) {
    if (!turn()) return false;
  }
  return true;
}

void Event::Set() {
  if (set_) return;
  set_ = true;
  for (auto& [id, callback] : std::exchange(waiters_, {})) callback();
}

Event::WaiterId Event::OnSet(std::function<void()> callback) {
  const WaiterId id = nextWaiter_++;
  waiters_.emplace_back(id, std::move(callback));
  return id;
}

void Event::Forget(WaiterId id) {
  std::erase_if(waiters_, [id](const auto& w) { return w.first == id; });
}

}  // namespace norwik
