#include "norwik/run/update.h"

#include <algorithm>

#include "norwik/base/text.h"

namespace norwik {
namespace {

constexpr long long kMaxEntryBackoffTicks = 60;
constexpr long long kFirstAccountPauseTicks = 10;
constexpr long long kMaxAccountPauseTicks = 120;
// Ticks of the standard period in one minute.
constexpr long long kTicksPerMinute = 2;

// base * 2^(k-1), at most `max`.
long long doubling(long long base, int k, long long max) {
  long long ticks = base;
  for (int i = 1; i < k && ticks < max; ++i) ticks *= 2;
  return std::min(ticks, max);
}

// "30 秒" or "5 分钟": how long `ticks` ticks of `period` last.
std::string duration(long long ticks, std::chrono::milliseconds period) {
  const long long seconds = ticks * period.count() / 1000;
  if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " 分钟";
  return std::to_string(seconds) + " 秒";
}

}  // namespace

long long EntryRetryTick(long long failedTick, int failuresInARow) {
  return failedTick + doubling(1, failuresInARow, kMaxEntryBackoffTicks);
}

long long AccountResumeTick(long long failedTick, int failuresInARow) {
  return failedTick + doubling(kFirstAccountPauseTicks, failuresInARow, kMaxAccountPauseTicks);
}

FamilyPlan PlanFamily(const UpdateState& state, const Config& config, IpFamily family,
                      const Result<std::string>& probed, long long tick) {
  const UpdateState::Family& fam = state.Of(family);
  if (probed.Err.Failed()) {
    return {FamilyStep::kProbeFailed, config.Verbose && probed.Err.Text() != fam.ProbeFailure};
  }
  bool allHold = true;
  const size_t entries = std::min(config.DomainList.size(), state.Entries.size());
  for (size_t i = 0; i < entries; ++i) {
    if (config.DomainList[i].Family() == family && state.Entries[i].Published != probed.Value) {
      allHold = false;
    }
  }
  if (!allHold) return {FamilyStep::kUpdate, false};
  const bool recheck = config.RecheckMinutes > 0 && !fam.Rechecking &&
                       tick >= fam.LastCheckTick + kTicksPerMinute * config.RecheckMinutes;
  return {recheck ? FamilyStep::kRecheck : FamilyStep::kUnchanged, false};
}

EntryStep PlanEntry(const UpdateState& state, size_t entry, const std::string& ip, long long tick,
                    bool recheck, bool accountFailedThisRun) {
  const UpdateState::Entry& e = state.Entries[entry];
  if (!recheck && e.Published == ip) return EntryStep::kHolds;
  if (e.InFlight) return EntryStep::kInFlight;
  if (e.FailedFor == ip && tick < e.RetryTick) return EntryStep::kBackingOff;
  if (accountFailedThisRun) return EntryStep::kAccountFailedThisRun;
  if (tick < state.AccountResumeTick) return EntryStep::kPaused;
  return EntryStep::kSend;
}

long long CountEntryFailure(UpdateState& state, size_t entry, const std::string& ip,
                            long long runTick) {
  UpdateState::Entry& e = state.Entries[entry];
  // Counted from the tick under way now, which is later than the run's own
  // when the server was slow to fail.
  const long long now = state.LatestTick;
  state.AccountFailures = 0;
  const bool again = e.FailedFor == ip && e.Failures > 0;
  if (!again || runTick > e.FailureKnownTick) {
    e.Failures = (again ? e.Failures : 0) + 1;
    e.FailedFor = ip;
    e.FailureKnownTick = now;
    e.RetryTick = EntryRetryTick(now, e.Failures);
  }
  return e.RetryTick;
}

long long CountAccountFailure(UpdateState& state, long long runTick) {
  const long long now = state.LatestTick;
  if (state.AccountFailures == 0 || runTick > state.AccountFailureKnownTick) {
    ++state.AccountFailures;
    state.AccountFailureKnownTick = now;
    state.AccountResumeTick = AccountResumeTick(now, state.AccountFailures);
  }
  return state.AccountResumeTick;
}

void CountSuccess(UpdateState& state, size_t entry, const std::string& ip) {
  UpdateState::Entry& e = state.Entries[entry];
  state.AccountFailures = 0;
  e.Published = ip;
  e.Failures = 0;
  e.FailedFor.clear();
}

namespace {

// What the families of one run share.
struct RunShared {
  std::string accountReason;  // set once a reply of this run spoke for the whole token
};

// The part of the run of tick `tick` for the entries of `family`, whose
// probe gave `probed`: the plan's steps carried out through the provider,
// and their lines.
Task<void> updateFamily(RecordUpdater& client, const Config& config,
                        const Result<std::string>& probed, UpdateState& state, Logger& log,
                        long long tick, IpFamily family, RunShared& run,
                        const RecordObserver* observer) {
  UpdateState::Family& fam = state.Of(family);
  const std::string& ip = probed.Value;
  const FamilyPlan plan = PlanFamily(state, config, family, probed, tick);
  fam.Address = probed.Err.Failed() ? "" : ip;
  switch (plan.Step) {
    case FamilyStep::kProbeFailed:
      // A failed probe says nothing; in verbose mode, why, once per streak.
      if (plan.SayProbeFailure) {
        log.Log(FormatMessage(family == IpFamily::kIpv6 ? kProbe6FailedFormat : kProbeFailedFormat,
                              {LogSafeText(probed.Err.Text())}),
                Priority::kWarning);
      }
      fam.ProbeFailure = probed.Err.Text();
      co_return;
    case FamilyStep::kUnchanged:
      fam.ProbeFailure.clear();
      log.Log(FormatMessage(kUnchangedFormat, {ip}));
      co_return;
    case FamilyStep::kRecheck:
      fam.Rechecking = true;
      break;
    case FamilyStep::kUpdate:
      break;
  }
  fam.ProbeFailure.clear();
  const bool recheck = plan.Step == FamilyStep::kRecheck;

  auto reason = [&](const DomainConfig& entry, const std::string& why) {
    if (config.Verbose) {
      log.Log(FormatMessage(kReasonFormat, {entry.Prefix, entry.Domain, why}), Priority::kWarning);
    }
  };
  auto retry = [&](const std::string& why, long long nextTick) {
    return FormatMessage(kRetryFormat,
                         {why, duration(std::max(nextTick - state.LatestTick, 1LL), state.Period)});
  };
  // After a failure line, or the line of a record set to a new value.
  auto tell = [&](const DomainConfig& entry, bool failed, const std::string& previous,
                  const std::string& why) {
    if (observer && *observer) {
      (*observer)({failed, entry.Domain, entry.Prefix, entry.Type, ip, previous, why});
    }
  };
  bool allRight = true;
  bool anyChanged = false;
  const size_t entries = std::min(config.DomainList.size(), state.Entries.size());
  for (size_t i = 0; i < entries; ++i) {
    const DomainConfig& entry = config.DomainList[i];
    if (entry.Family() != family) continue;
    switch (PlanEntry(state, i, ip, tick, recheck, !run.accountReason.empty())) {
      case EntryStep::kHolds:
        continue;
      case EntryStep::kInFlight:    // an earlier run's request is still out
      case EntryStep::kBackingOff:  // no request, no line
      case EntryStep::kPaused:
        allRight = false;
        continue;
      case EntryStep::kAccountFailedThisRun:  // no more requests with the token
        log.Log(FormatMessage(kFailedFormat, {ip, entry.Prefix, entry.Domain}), Priority::kError);
        reason(entry, run.accountReason);
        tell(entry, true, "", run.accountReason);
        continue;
      case EntryStep::kSend:
        break;
    }

    UpdateState::Entry& e = state.Entries[i];
    e.InFlight = true;
    ApiOutcome outcome = co_await client.SetRecord(entry.Domain, entry.Prefix, entry.Type, ip);
    e.InFlight = false;
    // What the provider says goes into the log: one line of bounded, printable text.
    outcome.Reason = LogSafeText(outcome.Reason);
    outcome.OldValue = LogSafeText(outcome.OldValue);
    if (outcome.Failed()) {
      allRight = false;
      log.Log(FormatMessage(kFailedFormat, {ip, entry.Prefix, entry.Domain}), Priority::kError);
      std::string why;
      if (outcome.What == ApiOutcome::kAccountFailure) {
        run.accountReason = retry(outcome.Reason, CountAccountFailure(state, tick));
        why = run.accountReason;
      } else {
        why = retry(outcome.Reason, CountEntryFailure(state, i, ip, tick));
      }
      reason(entry, why);
      tell(entry, true, "", why);
      continue;
    }
    CountSuccess(state, i, ip);
    if (recheck && !outcome.Changed) continue;  // already right: nothing to say
    anyChanged = true;
    log.Log(FormatMessage(kRefreshedFormat, {ip, entry.Prefix, entry.Domain}));
    if (outcome.Created) {
      reason(entry, kCreatedText);
    } else if (recheck) {
      reason(entry, FormatMessage(kCorrectedFormat, {outcome.OldValue}));
    }
    if (outcome.Changed) tell(entry, false, outcome.OldValue, "");
  }
  if (recheck) {
    fam.Rechecking = false;
    if (allRight && !anyChanged) log.Log(FormatMessage(kUnchangedFormat, {ip}));
  }
  if (allRight) fam.LastCheckTick = tick;
}

}  // namespace

Task<void> UpdateDdnsRecord(RecordUpdater& client, const Config& config, const AddressProbe& probe,
                            UpdateState& state, Logger& log, long long tick,
                            const RecordObserver* observer) {
  state.LatestTick = std::max(state.LatestTick, tick);
  const bool v4 = config.HasFamily(IpFamily::kIpv4);
  const bool v6 = config.HasFamily(IpFamily::kIpv6);
  // Both probes at once, so that a slow one does not hold the other back;
  // the records are then set a family at a time, IPv4 first.
  Result<std::string> probed4;
  Result<std::string> probed6;
  if (v4 && v6) {
    Task<Result<std::string>> first = probe(IpFamily::kIpv4);
    Task<Result<std::string>> second = probe(IpFamily::kIpv6);
    std::pair<Result<std::string>, Result<std::string>> both =
        co_await WhenBoth(std::move(first), std::move(second));
    probed4 = std::move(both.first);
    probed6 = std::move(both.second);
  } else if (v4) {
    probed4 = co_await probe(IpFamily::kIpv4);
  } else if (v6) {
    probed6 = co_await probe(IpFamily::kIpv6);
  }
  RunShared run;
  if (v4) {
    co_await updateFamily(client, config, probed4, state, log, tick, IpFamily::kIpv4, run, observer);
  }
  if (v6) {
    co_await updateFamily(client, config, probed6, state, log, tick, IpFamily::kIpv6, run, observer);
  }
}

Task<void> UpdateFamilyRecords(RecordUpdater& client, const Config& config,
                               const AddressProbe& probe, UpdateState& state, Logger& log,
                               IpFamily family, const RecordObserver* observer) {
  if (!config.HasFamily(family)) co_return;
  const long long tick = state.LatestTick;
  const Result<std::string> probed = co_await probe(family);
  RunShared run;
  co_await updateFamily(client, config, probed, state, log, tick, family, run, observer);
}

}  // namespace norwik
