// norwik/run/status.h
//
// What the service manager hears of the runs (`systemctl status` shows it):
// after the first scheduled run that norwik is ready, after every run where
// the records stand. Without a service manager (notify.h) it says nothing.
#ifndef NORWIK_NORWIK_RUN_STATUS_H_
#define NORWIK_NORWIK_RUN_STATUS_H_

#include <functional>
#include <string>
#include <utility>

#include "norwik/config.h"
#include "norwik/os/notify.h"
#include "norwik/run/plan.h"
#include "norwik/run/reporter.h"

namespace norwik {

// The wall-clock time "HH:MM:SS" of a tick of the schedule.
using TimeOfTick = std::function<std::string(long long tick)>;

// The one-line summary of where the records stand after a run: per address
// source, the address last found and how many of its records hold it,
// fail, or wait out the account's pause; then the time of the last check.
// `timeOfTick` gives the wall-clock time ("HH:MM:SS") of a tick.
std::string StatusText(const Config& config, const UpdateState& state,
                       const TimeOfTick& timeOfTick);

class StatusReporter : public Reporter {
 public:
  // `config` and `notifier` must outlive the reporter.
  StatusReporter(const Config& config, const SystemdNotifier& notifier, TimeOfTick timeOfTick)
      : config_(config), notifier_(notifier), timeOfTick_(std::move(timeOfTick)) {}

  void RunEnded(const UpdateState& state, bool scheduled, long long tick) override;

 private:
  const Config& config_;
  const SystemdNotifier& notifier_;
  const TimeOfTick timeOfTick_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_STATUS_H_
