// norwik/update.h
//
// The update run: probe the public address of each family that has entries
// (IPv4 for A records, IPv6 for AAAA; both probes at once), then, IPv4 first,
// bring every entry of the family to its address, logging one line per entry
// whose record was set or failed, or one line for the family when every entry
// already holds the address; a failed probe logs nothing (in verbose mode:
// its reason, once per streak) and leaves the other family to go on.
//
// What runs remember is kept per entry: the address it last published and,
// after failures, the tick before which it is not tried again. Failures that
// concern the whole login token (a refused login, a locked account) pause
// every API request for a while, so that norwik never gets an account
// blocked. Durations are counted in ticks of the schedule.
//
// A run is a task on the event loop. Runs may overlap (one waiting on the
// network while the next tick's starts); they share the Config (read only),
// the provider client, the UpdateState and the logger, all on the loop's one
// thread.
#ifndef NORWIK_NORWIK_UPDATE_H_
#define NORWIK_NORWIK_UPDATE_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "norwik/config.h"
#include "norwik/dnspod.h"
#include "norwik/error.h"
#include "norwik/log.h"
#include "norwik/schedule.h"
#include "norwik/task.h"

namespace norwik {

inline constexpr char kUnchangedFormat[] = "公网IP：%s，没有变化\n";
inline constexpr char kFailedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
inline constexpr char kRefreshedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新成功\n";
// Verbose mode only.
inline constexpr char kReasonFormat[] = "域名记录：%s.%s，原因：%s\n";
inline constexpr char kProbeFailedFormat[] = "获取公网IP失败，原因：%s\n";
inline constexpr char kProbe6FailedFormat[] = "获取公网IPv6失败，原因：%s\n";
inline constexpr char kCorrectedFormat[] = "记录值为 %s，已改回";
inline constexpr char kRetryFormat[] = "%s，%s后重试";

// An entry that failed for the k-th time in a row, the failure coming in
// during tick `failedTick`, is next tried at failedTick + 2^(k-1), at most 60
// ticks on. A failure of an attempt that began before the previous failure
// came in (overlapping runs, each waiting out a slow server) is not counted
// again.
long long EntryRetryTick(long long failedTick, int failuresInARow);
// After the k-th account-level failure in a row in the run of tick
// `failedTick`, no API request is made before failedTick + 10 * 2^(k-1), at
// most 120 ticks on.
long long AccountResumeTick(long long failedTick, int failuresInARow);

// What runs remember between them.
struct UpdateState {
  struct Entry {
    std::string Published;  // the address this entry was last set to or found holding
    std::string FailedFor;  // the address its failures in a row were for
    int Failures = 0;       // failures in a row for FailedFor
    long long FailureKnownTick = 0;  // the tick under way when the last one came in
    long long RetryTick = 0;
    // A provider call for this entry has not ended yet: an overlapping run
    // leaves the entry alone rather than send a second one beside it.
    bool InFlight = false;
  };
  // What each address family's runs remember.
  struct Family {
    long long LastCheckTick = 0;  // the last run that found or set every entry right
    bool Rechecking = false;
    std::string ProbeFailure;  // the reason of the failing probe's streak, "" when it works
  };
  // One per domain entry, in the order of Config::DomainList.
  std::vector<Entry> Entries;
  int AccountFailures = 0;  // account-level failures in a row
  long long AccountFailureKnownTick = 0;
  long long AccountResumeTick = 0;
  long long LatestTick = 0;  // the newest tick whose run has started
  Family Ipv4;
  Family Ipv6;
  std::chrono::milliseconds Period = kUpdatePeriod;  // for "retried in ..." texts

  UpdateState(size_t entries, std::chrono::milliseconds period = kUpdatePeriod)
      : Entries(entries), Period(period) {}
  Family& Of(IpFamily family) { return family == IpFamily::kIpv6 ? Ipv6 : Ipv4; }
};

// Finds the public address of a family: the probe's seam.
using AddressProbe = std::function<Task<Result<std::string>>(IpFamily)>;

// The run of tick `tick` (0 for the run at start). Everything passed must
// outlive the run.
Task<void> UpdateDdnsRecord(RecordUpdater& client, const Config& config, const AddressProbe& probe,
                            UpdateState& state, Logger& log, long long tick);

}  // namespace norwik

#endif  // NORWIK_NORWIK_UPDATE_H_
