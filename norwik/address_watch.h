// norwik/address_watch.h
//
// What the kernel's address events call for (`[common] address_events`),
// decided without sockets so that every rule is a table test. An event is
// not a run by itself: after a settle time in which further events are
// gathered, the family's usable addresses are read again and compared with
// the last reading, and only a real change to something usable starts a run
// of that family, outside the grid. Event-started runs of a family are at
// least a spacing apart; events in between are gathered into one check at
// the end of it, and the first change after a quiet spell is never delayed.
#ifndef NORWIK_NORWIK_ADDRESS_WATCH_H_
#define NORWIK_NORWIK_ADDRESS_WATCH_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace norwik {

inline constexpr std::chrono::milliseconds kEventSettle = std::chrono::seconds(1);
inline constexpr std::chrono::milliseconds kEventSpacing = std::chrono::seconds(5);

// What a family's source would give now.
//   With an interface source: the one address the interface probe would
//   choose (global, not temporary, deprecated or tentative); none when it
//   has none.
//   With echo endpoints: every global address of every interface but
//   loopback, and whether the family has a default route; a change there
//   means the public address may have changed.
struct AddressReading {
  std::vector<std::string> Addresses;  // canonical text, sorted, no repeats
  bool DefaultRoute = false;

  bool operator==(const AddressReading&) const = default;
  // Something to publish, or to probe for.
  bool Usable() const { return !Addresses.empty(); }
};

// Whether `now` calls for a run, `last` being the reading the previous check
// (or the start) took: it must differ and hold something usable. A renewed
// lifetime or a flag that leaves the usable set as it was reads the same; an
// address that went leaving nothing usable (the first half of a PPPoE
// reconnect) calls for nothing, so that the address that follows is not held
// back by it.
bool ReadingCallsForRun(const AddressReading& last, const AddressReading& now);

// A family's clock of event checks.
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

}  // namespace norwik

#endif  // NORWIK_NORWIK_ADDRESS_WATCH_H_
