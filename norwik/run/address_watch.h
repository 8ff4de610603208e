// norwik/run/address_watch.h
//
// What the kernel's address events call for (`[common] address_events`),
// decided apart from the sources' reading (source/) so that every rule is a
// table test. An event is not a run by itself: after a settle time in which
// further events are gathered, each source of the event's family is read
// again and compared with its last reading, and only a real change to
// something usable starts a run of that source, outside the grid.
// Event-started runs of a source are at least a spacing apart; events in
// between are gathered into one check at the end of it, and the first change
// after a quiet spell is never delayed.
#ifndef NORWIK_NORWIK_RUN_ADDRESS_WATCH_H_
#define NORWIK_NORWIK_RUN_ADDRESS_WATCH_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "norwik/base/fd.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/task.h"
#include "norwik/os/address_events.h"
#include "norwik/os/loop.h"
#include "norwik/source/address_source.h"

namespace norwik {

inline constexpr std::chrono::milliseconds kEventSettle = std::chrono::seconds(1);
inline constexpr std::chrono::milliseconds kEventSpacing = std::chrono::seconds(5);

// Whether `now` calls for a run, `last` being the reading the previous check
// (or the start) took: it must differ and hold something usable. A renewed
// lifetime or a flag that leaves the usable set as it was reads the same; an
// address that went leaving nothing usable (the first half of a PPPoE
// reconnect) calls for nothing, so that the address that follows is not held
// back by it.
bool ReadingCallsForRun(const AddressReading& last, const AddressReading& now);

// A source's clock of event checks.
class EventPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit EventPacer(std::chrono::milliseconds settle = kEventSettle,
                      std::chrono::milliseconds spacing = kEventSpacing)
      : settle_(settle), spacing_(spacing) {}

  // An event (or a lost one: a receive overflow) at `now`: when the family is
  // to be checked. Events before that time are gathered into the same check.
  Clock::time_point OnEvent(Clock::time_point now);
  // The check due has been made at `now`; `ran` when it started a run.
  void Checked(Clock::time_point now, bool ran);
  // The check due, if any.
  std::optional<Clock::time_point> Due() const { return due_; }

 private:
  std::chrono::milliseconds settle_;
  std::chrono::milliseconds spacing_;
  std::optional<Clock::time_point> due_;
  std::optional<Clock::time_point> lastRun_;
};

// Watches the kernel's address events for the sources it is given, and
// starts a run of a source when a check finds its reading changed. Runs of
// the schedule go through Tracked, so that a check due while one is under
// way waits for its end instead of starting a second run beside it.
class AddressWatcher {
 public:
  // Sources are known by their index in `families`.
  using Reader = std::function<Task<AddressReading>(size_t source)>;
  using Runner = std::function<Task<void>(size_t source)>;

  // `events`: the socket of OpenAddressEvents. `families`: the family of
  // each source watched, by index.
  AddressWatcher(EventLoop& loop, Fd events, std::vector<IpFamily> families, Reader read,
                 Runner run, std::chrono::milliseconds settle = kEventSettle,
                 std::chrono::milliseconds spacing = kEventSpacing);
  AddressWatcher(const AddressWatcher&) = delete;
  AddressWatcher& operator=(const AddressWatcher&) = delete;

  // Takes the first readings, then reads the socket and checks the families
  // as their events call for, for as long as the socket works. Spawn once;
  // the watcher must outlive it.
  Task<void> Watch();
  // `run`, a run of every source, each counting as running until it ends.
  Task<void> Tracked(Task<void> run);
  // Events concerning `families` have come in (Watch calls it for what it
  // reads off the socket).
  void Notice(const EventFamilies& families);
  // Ends the checks at their next turn, and Watch once the socket is next
  // readable (or closed at its other end): for a watcher that goes before
  // its loop does.
  void Stop();

  // How many checks it has made, for the tests.
  long Checks() const { return checks_; }

 private:
  struct Source {
    IpFamily Family = IpFamily::kIpv4;
    EventPacer Pacer;
    AddressReading Last;     // the last usable reading
    bool Checking = false;   // a check (and the run it started) is under way
    bool Again = false;      // an event came during it
    int Running = 0;         // runs under way, of the schedule or of events
    std::unique_ptr<Event> Kick;  // awaited while no check is due
    std::unique_ptr<Event> Idle;  // awaited while a run is under way
  };

  void onEvent(IpFamily family);
  Task<void> check(size_t source);
  void ended(size_t source);

  EventLoop& loop_;
  Fd events_;
  Reader read_;
  Runner run_;
  std::vector<Source> sources_;
  long checks_ = 0;
  bool stopped_ = false;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_ADDRESS_WATCH_H_
