#include "norwik/address_watch.h"

#include <algorithm>

namespace norwik {

bool ReadingCallsForRun(const AddressReading& last, const AddressReading& now) {
  return now.Usable() && now != last;
}

EventPacer::Clock::time_point EventPacer::OnEvent(Clock::time_point now) {
  // The first event fixes the time. Later ones don't push it back, so a steady stream of events
  // can't postpone the check forever.
  if (due_) return *due_;
  Clock::time_point at = now + settle_;
  // Runs started by events keep their spacing; a quiet spell as long as the
  // spacing lets the next one through after the settle time alone.
  if (lastRun_) at = std::max(at, *lastRun_ + spacing_);
  // With a settle of 1 s, a spacing of 5 s and a last run at 1 s, an event at 2 s gives max(3, 6)
  // = 6 s.
  due_ = at;
  return at;
}

void EventPacer::Checked(Clock::time_point now, bool ran) {
  due_.reset();
  if (ran) lastRun_ = now;
}

}  // namespace norwik
