// norwik/base/period.h
//
// The schedule's period: runs start on a grid of it, and the run counts its
// backoff and pauses in it.
#ifndef NORWIK_NORWIK_BASE_PERIOD_H_
#define NORWIK_NORWIK_BASE_PERIOD_H_

#include <chrono>

namespace norwik {

inline constexpr std::chrono::milliseconds kUpdatePeriod = std::chrono::seconds(30);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_PERIOD_H_
