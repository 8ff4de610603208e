// norwik/run/updater.h
//
// The update run. The Updater holds what runs share: the configuration, the
// provider, the probe, the state that runs remember (plan.h) and the
// reporter. A run probes the public address of each family that has entries
// (IPv4 for A records, IPv6 for AAAA; both probes at once), then, IPv4 first,
// brings every entry of the family to its address as the plan decides, and
// tells the reporter each outcome as it comes.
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

namespace norwik {

// Finds the public address of a family: the probe's seam.
using AddressProbe = std::function<Task<Result<std::string>>(IpFamily)>;

// What LAN hosts' records are made from: an address the router holds, and
// the length of the prefix it lies in.
struct Ipv6Prefix {
  Ipv6Bytes Source{};
  int Length = 64;
};
// Finds the current prefix.
using PrefixProbe = std::function<Task<Result<Ipv6Prefix>>()>;

class Updater {
 public:
  // `config`, `provider` and `reporter` must outlive the updater and its
  // runs. `period` is the schedule's, for the texts that say when a record
  // is tried again.
  Updater(const Config& config, RecordUpdater& provider, AddressProbe probe, Reporter& reporter,
          std::chrono::milliseconds period = kUpdatePeriod);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Where LAN hosts' prefix comes from; without one, the IPv6 family's own
  // address taken as a /64.
  void ReadPrefixWith(PrefixProbe probe) { prefixProbe_ = std::move(probe); }
  // The run of tick `tick` (0 for the run at start).
  Task<void> RunTick(long long tick);

  // A run of `family` alone, outside the schedule (an address event found
  // its address changed): the same requests, outcomes and rules as its part
  // of a scheduled run, counted in the tick under way.
  Task<void> RunFamily(IpFamily family);

  UpdateState& State() { return state_; }
  const UpdateState& State() const { return state_; }

 private:
  // What the families of one run share.
  struct RunShared {
    // Set once a reply of this run spoke for the whole credential: what it
    // said, and when the credential is tried again.
    std::string accountReason;
    std::chrono::milliseconds accountRetry{0};
  };

  Task<void> updateFamily(IpFamily family, const Result<std::string>& probed, long long tick,
                          RunShared& run);
  // Per entry of `family`, the address it must hold, or why none can be
  // made (a LAN host's identifier that does not fit the prefix).
  Task<std::vector<Result<std::string>>> targets(IpFamily family, const std::string& reading);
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
  const AddressProbe probe_;
  Reporter& reporter_;
  UpdateState state_;
  PrefixProbe prefixProbe_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_UPDATER_H_
