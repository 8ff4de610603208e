// norwik/base/period.h
//
// The process's fixed durations: the schedule's period (runs start on a grid
// of it, and the run counts its backoff and pauses in it), and how long the
// on_change program may run.
#ifndef NORWIK_NORWIK_BASE_PERIOD_H_
#define NORWIK_NORWIK_BASE_PERIOD_H_

#include <chrono>

namespace norwik {

inline constexpr std::chrono::milliseconds kUpdatePeriod = std::chrono::seconds(30);
// The on_change program is killed with its process group after this long.
inline constexpr std::chrono::milliseconds kHookLimit = std::chrono::seconds(30);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_PERIOD_H_
