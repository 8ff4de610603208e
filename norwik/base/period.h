// norwik/base/period.h
//
// The process's fixed durations: the schedule's period (runs start on a grid
// of it, and the run counts its backoff and pauses in it), how long the
// on_change program may run, and when a push is tried again.
#ifndef NORWIK_NORWIK_BASE_PERIOD_H_
#define NORWIK_NORWIK_BASE_PERIOD_H_

#include <array>
#include <chrono>

namespace norwik {

inline constexpr std::chrono::milliseconds kUpdatePeriod = std::chrono::seconds(30);
// The on_change program is killed with its process group after this long.
inline constexpr std::chrono::milliseconds kHookLimit = std::chrono::seconds(30);
// A push message that was not delivered is tried again this long after its
// first try, and after its second; then given up.
using PushRetries = std::array<std::chrono::milliseconds, 2>;
inline constexpr PushRetries kPushRetries{std::chrono::seconds(10), std::chrono::seconds(60)};

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_PERIOD_H_
