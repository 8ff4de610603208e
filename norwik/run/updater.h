// norwik/run/updater.h
//
// The update run. The Updater holds what runs share: the configuration, the
// provider, the address sources, the state that runs remember (plan.h) and
// the reporter. A run probes every source that the entries name (IPv4's for
// A records, IPv6's for AAAA; all probes at once), then, a source at a time
// in the configuration's order (IPv4's first), brings every entry of the
// source to its address as the plan decides, and tells the reporter each
// outcome as it comes.
//
// A run is a task on the event loop. Runs may overlap (one waiting on the
// network while the next tick's starts); they share the Updater on the
// loop's one thread.
#ifndef NORWIK_NORWIK_RUN_UPDATER_H_
#define NORWIK_NORWIK_RUN_UPDATER_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "norwik/base/address.h"
#include "norwik/base/error.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/period.h"
#include "norwik/base/task.h"
#include "norwik/config.h"
#include "norwik/providers/provider.h"
#include "norwik/run/plan.h"
#include "norwik/run/reporter.h"
#include "norwik/source/address_source.h"

namespace norwik {

class Updater {
 public:
  // `config`, `provider`, `sources` and `reporter` must outlive the updater
  // and its runs; `sources` holds the source of each of config.Sources, by
  // index. `period` is the schedule's, for the texts that say when a record
  // is tried again.
  Updater(const Config& config, RecordUpdater& provider,
          const std::vector<AddressSource*>& sources, Reporter& reporter,
          std::chrono::milliseconds period = kUpdatePeriod);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The run of tick `tick` (0 for the run at start).
  Task<void> RunTick(long long tick);

  // A run of source `source` alone, outside the schedule (an address event
  // found its reading changed): the same requests, outcomes and rules as
  // its part of a scheduled run, counted in the tick under way.
  Task<void> RunSource(size_t source);

  UpdateState& State() { return state_; }
  const UpdateState& State() const { return state_; }

 private:
  // What the sources of one run share.
  struct RunShared {
    // Set once a reply of this run spoke for the whole credential: what it
    // said, and when the credential is tried again.
    std::string accountReason;
    std::chrono::milliseconds accountRetry{0};
  };

  Task<void> updateSource(size_t source, const Result<std::string>& probed, long long tick,
                          RunShared& run);
  // Per entry of `source`, the address it must hold, or why none can be
  // made (a LAN host's identifier that does not fit the prefix).
  Task<std::vector<Result<std::string>>> targets(size_t source, const std::string& reading);
  // The entry's failure that no request was made for, with `why`.
  void failUnsent(size_t entry, const std::string& reading, const std::string& why, long long tick);
  // Entry `entry`'s request and its outcome; whether the entry is now right,
  // and in `changed` whether the provider changed it.
  Task<bool> sendEntry(size_t entry, const std::string& ip, long long tick, bool recheck,
                       RunShared& run, bool& changed);
  // The event of entry `entry` for address `ip`.
  RecordEvent event(size_t entry, const std::string& ip) const;
  // `why` with the time until `nextTick`.
  std::chrono::milliseconds retryIn(long long nextTick) const;

  const Config& config_;
  RecordUpdater& provider_;
  const std::vector<AddressSource*>& sources_;
  Reporter& reporter_;
  UpdateState state_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_UPDATER_H_
