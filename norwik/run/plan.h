// norwik/run/plan.h
//
// The plan of an update run: what runs remember between them (UpdateState)
// and what a run does, decided from that state alone, with no I/O, so that
// every rule is a table test. The Updater (updater.h) carries the steps out
// through the provider and tells its reporter.
//
// What runs remember is kept per entry: the address it last published and,
// after failures, the tick before which it is not tried again. Failures that
// concern the whole credential (a refused login, a locked account) pause
// every API request for a while, so that norwik never gets an account
// blocked. Durations are counted in ticks of the schedule.
#ifndef NORWIK_NORWIK_RUN_PLAN_H_
#define NORWIK_NORWIK_RUN_PLAN_H_

#include <chrono>
#include <string>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/period.h"
#include "norwik/config.h"
#include "norwik/providers/provider.h"

namespace norwik {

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

// What runs remember between them. Runs share one, on the loop's thread.
struct UpdateState {
  // One domain entry's memory.
  struct Entry {
    // The address this entry was last set to or found holding; "" before
    // its first success. A run asks the provider only for entries whose
    // Published differs from the probed address (or on a re-check).
    std::string Published;
    // The address its failures in a row were for; a new address starts the
    // count again and ends the backoff.
    std::string FailedFor;
    // Failures in a row for FailedFor: the k-th puts the next try
    // EntryRetryTick(FailureKnownTick, k) on.
    int Failures = 0;
    // The tick under way when the last failure came in. A failure of an
    // attempt that began before it (an overlapping run waiting out the same
    // slow server) is not counted again.
    long long FailureKnownTick = 0;
    // Before this tick the entry is not tried again for FailedFor.
    long long RetryTick = 0;
    // A provider call for this entry has not ended yet: an overlapping run
    // leaves the entry alone rather than send a second one beside it.
    bool InFlight = false;
    // The address the last run of its source wanted it to hold: a LAN
    // host's own, else the source's; "" before any. For the status text.
    std::string Target;
  };
  // One address source's memory.
  struct Source {
    // The last run that found or set every entry of the source right: the
    // re-check clock counts from it.
    long long LastCheckTick = 0;
    // A re-check of the source is under way: no second one starts beside it.
    bool Rechecking = false;
    // The reason of the failing probe's streak, "" when the probe works: a
    // verbose run says it only when it changes.
    std::string ProbeFailure;
    // The address the source's last probe found; "" before the first or
    // while the probe fails. For the status text; the plan does not read it.
    std::string Address;
  };
  // One per domain entry, in the order of Config::DomainList.
  std::vector<Entry> Entries;
  // Account-level failures in a row (a refused login, a locked account):
  // the k-th pauses every request until AccountResumeTick(...).
  int AccountFailures = 0;
  // The tick under way when the last account-level failure came in; the
  // same overlap rule as the entries' FailureKnownTick.
  long long AccountFailureKnownTick = 0;
  // Before this tick no request is made with the credential.
  long long AccountResumeTick = 0;
  // The newest tick whose run has started: "now", for failures that come in
  // after later runs began.
  long long LatestTick = 0;
  // One per address source, in the order of Config::Sources.
  std::vector<Source> Sources;
  // The schedule's period, for the "retried in ..." texts.
  std::chrono::milliseconds Period = kUpdatePeriod;

  UpdateState(size_t entries, size_t sources, std::chrono::milliseconds period = kUpdatePeriod)
      : Entries(entries), Sources(sources), Period(period) {}
};

// What a run does for one source.
enum class SourceStep {
  kProbeFailed,  // nothing (a verbose run may say why)
  kUnchanged,    // every entry holds the address: the unchanged line
  kUpdate,       // some entries do not hold it: go through the entries
  kRecheck,      // all hold it, but a re-check is due: ask about every entry
};
struct SourcePlan {
  SourceStep Step = SourceStep::kUnchanged;
  bool NewProbeReason = false;  // kProbeFailed: a reason other than the streak's last
};
// The plan for source `source` (its index in Config::Sources). `targets`,
// when given, holds per entry the address it must hold (a LAN host's own,
// from the prefix; "" when none can be made for it); without, every entry
// of the source must hold the probed address.
SourcePlan PlanSource(const UpdateState& state, const Config& config, size_t source,
                      const Result<std::string>& probed, long long tick,
                      const std::vector<std::string>* targets = nullptr);

// What a run going through the entries does for entry `entry`, decided when
// it comes to it (earlier entries' answers, and other runs, change the state).
enum class EntryStep {
  kHolds,                 // it holds the address already (not on a re-check): nothing
  kInFlight,              // an earlier run's request for it is still out: nothing
  kBackingOff,            // it failed for this address, and its retry tick is ahead: nothing
  kAccountFailedThisRun,  // an earlier entry's answer refused the credential: a failure line
  kPaused,                // the account is paused: nothing
  kSend,                  // ask the provider
};
EntryStep PlanEntry(const UpdateState& state, size_t entry, const std::string& ip, long long tick,
                    bool recheck, bool accountFailedThisRun);

// Counting the answers, for the run of tick `runTick`: an entry-level
// failure (returns the entry's next try), an account-level one (returns the
// tick the pause ends), a success.
long long CountEntryFailure(UpdateState& state, size_t entry, const std::string& ip,
                            long long runTick);
long long CountAccountFailure(UpdateState& state, long long runTick);
void CountSuccess(UpdateState& state, size_t entry, const std::string& ip);

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_PLAN_H_
