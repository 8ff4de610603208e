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

namespace {

AddressReading sorted(std::vector<std::string> addresses, bool defaultRoute) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return {std::move(addresses), defaultRoute};
}

}  // namespace

AddressReading EchoReading(const std::vector<Ipv4Bytes>& addresses, bool defaultRoute) {
  std::vector<std::string> global;
  for (const Ipv4Bytes& ip : addresses) {
    if (IsGlobalIpv4(ip)) global.push_back(FormatIpv4(ip));
  }
  return sorted(std::move(global), defaultRoute);
}

AddressReading EchoReading(const std::vector<Ipv6InterfaceAddress>& addresses,
                           bool defaultRoute) {
  std::vector<std::string> global;
  for (const Ipv6InterfaceAddress& a : addresses) {
    // A temporary address counts: the echo endpoint may well see it.
    if (!IsGlobalIpv6(a.Address) || a.Tentative || a.Duplicated || a.Deprecated ||
        a.PreferredSeconds == 0) {
      continue;
    }
    global.push_back(FormatIpv6(a.Address));
  }
  return sorted(std::move(global), defaultRoute);
}

Task<AddressReading> ReadInterfaceSource(EventLoop& loop, std::string name, IpFamily family) {
  Result<std::string> chosen = co_await InterfaceAddress(loop, name, family);
  if (chosen.Err.Failed()) co_return AddressReading{};
  co_return AddressReading{{std::move(chosen.Value)}, false};
}

Task<AddressReading> ReadEchoSource(EventLoop& loop, IpFamily family) {
  const bool route = HasDefaultRoute(family);
  if (family == IpFamily::kIpv6) {
    Result<std::vector<Ipv6InterfaceAddress>> listed = co_await ListAllIpv6Addresses(loop);
    co_return EchoReading(listed.Value, route);
  }
  co_return EchoReading(ListAllIpv4Addresses().Value, route);
}

AddressWatcher::AddressWatcher(EventLoop& loop, Fd events, bool ipv4, bool ipv6, Reader read,
                               Runner run, std::chrono::milliseconds settle,
                               std::chrono::milliseconds spacing)
    : loop_(loop), events_(std::move(events)), read_(std::move(read)), run_(std::move(run)) {
  ipv4_.Watched = ipv4;
  ipv6_.Watched = ipv6;
  ipv4_.Pacer = ipv6_.Pacer = EventPacer(settle, spacing);
}

void AddressWatcher::onEvent(IpFamily family) {
  Family& f = of(family);
  if (!f.Watched) return;
  if (f.Checking) {
    // The check under way may have read before this event: another follows.
    f.Again = true;
    return;
  }
  f.Pacer.OnEvent(EventLoop::Clock::now());
  if (f.Kick) f.Kick->Set();
}

Task<void> AddressWatcher::Watch() {
  for (IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
    if (of(family).Watched) of(family).Last = co_await read_(family);
  }
  for (IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
    if (of(family).Watched) loop_.Spawn(check(family));
  }
  while (!stopped_) {
    const Result<bool> ready = co_await loop_.WaitFor(events_.Get(), kReadable);
    if (ready.Err.Failed() || stopped_) co_return;  // the schedule's runs go on without it
    Notice(ReadAddressEvents(events_.Get()));
  }
}

void AddressWatcher::Stop() {
  stopped_ = true;
  for (Family* f : {&ipv4_, &ipv6_}) {
    if (f->Kick) f->Kick->Set();
  }
}

void AddressWatcher::Notice(const EventFamilies& families) {
  if (families.Ipv4 || families.Overflow) onEvent(IpFamily::kIpv4);
  if (families.Ipv6 || families.Overflow) onEvent(IpFamily::kIpv6);
}

Task<void> AddressWatcher::check(IpFamily family) {
  Family& f = of(family);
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
    const AddressReading now = co_await read_(family);
    const bool run = ReadingCallsForRun(f.Last, now);
    // Nothing usable is not remembered: the address that comes back is
    // compared with the one before the gap.
    if (now.Usable()) f.Last = now;
    if (run) {
      ++f.Running;
      co_await run_(family);
      ended(family);
    }
    f.Pacer.Checked(started, run);
    f.Checking = false;
    if (std::exchange(f.Again, false)) f.Pacer.OnEvent(EventLoop::Clock::now());
  }
}

void AddressWatcher::ended(IpFamily family) {
  Family& f = of(family);
  if (--f.Running == 0 && f.Idle) f.Idle->Set();
}

Task<void> AddressWatcher::Tracked(Task<void> run, bool ipv4, bool ipv6) {
  if (ipv4) ++ipv4_.Running;
  if (ipv6) ++ipv6_.Running;
  co_await std::move(run);
  if (ipv4) ended(IpFamily::kIpv4);
  if (ipv6) ended(IpFamily::kIpv6);
}

}  // namespace norwik
