// norwik/schedule.h
//
// The update run and the schedule that starts one at once and one at every
// tick of a 30-second timer, for ever. A run probes the public address,
// compares it with the last address published and, when it differs, sets the
// A record of every domain entry, logging one line per entry; an unchanged
// address logs one line per run; a failed probe logs nothing.
//
// Runs are tasks of their own and may overlap; they share the Config (read
// only), the provider client (thread-safe), the LastPublicIp slot (its own
// lock, never held across a network call or a log write) and the logger.
#ifndef NORWIK_NORWIK_SCHEDULE_H_
#define NORWIK_NORWIK_SCHEDULE_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "norwik/config.h"
#include "norwik/dnspod.h"
#include "norwik/error.h"
#include "norwik/log.h"

namespace norwik {

// The schedule's period.
inline constexpr std::chrono::milliseconds kUpdatePeriod = std::chrono::seconds(30);

inline constexpr char kUnchangedFormat[] = "公网IP：%s，没有变化\n";
inline constexpr char kFailedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
inline constexpr char kRefreshedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新成功\n";

// The last address that every entry of a run was set to; empty at start.
class LastPublicIp {
 public:
  std::string Get() const {
    std::lock_guard lock(mu_);
    return ip_;
  }
  void Set(std::string ip) {
    std::lock_guard lock(mu_);
    ip_ = std::move(ip);
  }

 private:
  mutable std::mutex mu_;
  std::string ip_;  // guarded by mu_
};

// Finds the public address: the probe's seam.
using AddressProbe = std::function<Result<std::string>()>;

// One update run. The probed address is stored in `lastPublicIp` only when
// every entry of the run succeeded, so an entry that failed is tried again by
// the next run even when the address stays the same.
void UpdateDdnsRecord(RecordUpdater& client, const Config& config, const AddressProbe& probe,
                      LastPublicIp& lastPublicIp, Logger& log);

// The ticks of the schedule.
class TickSource {
 public:
  virtual ~TickSource() = default;
  // Blocks until the next tick; false ends the schedule (tests only).
  virtual bool WaitTick() = 0;
};

// Ticks every `period` on the monotonic clock, on the grid start + k*period
// (a run's length never shifts it). A tick missed while nobody waited is
// dropped, not queued: the next wait returns at the next point of the grid
// after the missed one, at once.
class PeriodicTicker : public TickSource {
 public:
  explicit PeriodicTicker(std::chrono::nanoseconds period = kUpdatePeriod);
  bool WaitTick() override;

  // The grid point to wait for next, after tick `last`, `elapsed` after the
  // start: the one after `last`, or the latest that has already passed.
  static long long NextTick(long long last, std::chrono::nanoseconds elapsed,
                            std::chrono::nanoseconds period);

 private:
  const std::chrono::nanoseconds period_;
  const std::chrono::steady_clock::time_point start_;
  long long ticks_ = 0;
};

// Starts `task` beside the caller without waiting for it.
using TaskStarter = std::function<void(std::function<void()> task)>;

// Starts `task` on a thread of its own, beside the caller and every task
// still running, without waiting for it. A thread whose task has ended waits
// for the next one (one such thread at most), so that a run every period
// does not make and unmake a thread each time.
void StartDetached(std::function<void()> task);

// Starts one run at once and one per tick until `ticks` ends.
void RunSchedule(const std::function<void()>& run, TickSource& ticks, const TaskStarter& start);

}  // namespace norwik

#endif  // NORWIK_NORWIK_SCHEDULE_H_
