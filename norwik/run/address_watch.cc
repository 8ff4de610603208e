#include "norwik/run/address_watch.h"

#include <algorithm>
#include <utility>

#include "norwik/os/address_events.h"

namespace norwik {

bool ReadingCallsForRun(const AddressReading& last, const AddressReading& now) {
  return now.Usable() && now != last;
}

EventPacer::Clock::time_point EventPacer::OnEvent(Clock::time_point now) {
  if (due_) return *due_;
  Clock::time_point at = now + settle_;
  // Runs started by events keep their spacing; a quiet spell as long as the
  // spacing lets the next one through after the settle time alone.
  if (lastRun_) at = std::max(at, *lastRun_ + spacing_);
  due_ = at;
  return at;
}

void EventPacer::Checked(Clock::time_point now, bool ran) {
  due_.reset();
  if (ran) lastRun_ = now;
}

AddressWatcher::AddressWatcher(EventLoop& loop, Fd events, std::vector<IpFamily> families,
                               Reader read, Runner run, std::chrono::milliseconds settle,
                               std::chrono::milliseconds spacing)
    : loop_(loop), events_(std::move(events)), read_(std::move(read)), run_(std::move(run)) {
  sources_.resize(families.size());
  for (size_t i = 0; i < families.size(); ++i) {
    sources_[i].Family = families[i];
    sources_[i].Pacer = EventPacer(settle, spacing);
  }
}

void AddressWatcher::onEvent(IpFamily family) {
  for (Source& f : sources_) {
    if (f.Family != family) continue;
    if (f.Checking) {
      // The check under way may have read before this event: another follows.
      f.Again = true;
      continue;
    }
    f.Pacer.OnEvent(EventLoop::Clock::now());
    if (f.Kick) f.Kick->Set();
  }
}

Task<void> AddressWatcher::Watch() {
  for (size_t i = 0; i < sources_.size(); ++i) sources_[i].Last = co_await read_(i);
  for (size_t i = 0; i < sources_.size(); ++i) loop_.Spawn(check(i));
  while (!stopped_) {
    const Result<bool> ready = co_await loop_.WaitFor(events_.Get(), kReadable);
    if (ready.Err.Failed() || stopped_) co_return;  // the schedule's runs go on without it
    Notice(ReadAddressEvents(events_.Get()));
  }
}

void AddressWatcher::Stop() {
  stopped_ = true;
  for (Source& f : sources_) {
    if (f.Kick) f.Kick->Set();
  }
}

void AddressWatcher::Notice(const EventFamilies& families) {
  if (families.Ipv4 || families.Overflow) onEvent(IpFamily::kIpv4);
  if (families.Ipv6 || families.Overflow) onEvent(IpFamily::kIpv6);
}

Task<void> AddressWatcher::check(size_t source) {
  Source& f = sources_[source];
  while (!stopped_) {
    if (!f.Pacer.Due()) {
      f.Kick = std::make_unique<Event>(loop_);
      co_await f.Kick->Wait();
      f.Kick.reset();
      continue;
    }
    co_await loop_.SleepUntil(*f.Pacer.Due());
    while (f.Running > 0) {
      f.Idle = std::make_unique<Event>(loop_);
      co_await f.Idle->Wait();
      f.Idle.reset();
    }
    f.Checking = true;
    ++checks_;
    const auto started = EventLoop::Clock::now();
    const AddressReading now = co_await read_(source);
    const bool run = ReadingCallsForRun(f.Last, now);
    // Nothing usable is not remembered: the address that comes back is
    // compared with the one before the gap.
    if (now.Usable()) f.Last = now;
    if (run) {
      ++f.Running;
      co_await run_(source);
      ended(source);
    }
    f.Pacer.Checked(started, run);
    f.Checking = false;
    if (std::exchange(f.Again, false)) f.Pacer.OnEvent(EventLoop::Clock::now());
  }
}

void AddressWatcher::ended(size_t source) {
  Source& f = sources_[source];
  if (--f.Running == 0 && f.Idle) f.Idle->Set();
}

Task<void> AddressWatcher::Tracked(Task<void> run) {
  for (Source& f : sources_) ++f.Running;
  co_await std::move(run);
  for (size_t i = 0; i < sources_.size(); ++i) ended(i);
}

}  // namespace norwik
