#include "norwik/update.h"

#include <algorithm>

#include "norwik/text.h"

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

namespace {

// What the families of one run share.
struct RunShared {
  std::string accountReason;  // set once a reply of this run spoke for the whole token
};

// The part of the run of tick `tick` for the entries of `family`, whose
// probe gave `probed`.
Task<void> updateFamily(RecordUpdater& client, const Config& config,
                        const Result<std::string>& probed, UpdateState& state, Logger& log,
                        long long tick, IpFamily family, RunShared& run) {
  UpdateState::Family& fam = state.Of(family);
  const std::string& ip = probed.Value;
  const Error& err = probed.Err;
  if (err.Failed()) {
    // A failed probe says nothing; in verbose mode, why, once per streak.
    if (config.Verbose && err.Text() != fam.ProbeFailure) {
      log.Log(FormatMessage(family == IpFamily::kIpv6 ? kProbe6FailedFormat : kProbeFailedFormat,
                            {LogSafeText(err.Text())}),
              Priority::kWarning);
    }
    fam.ProbeFailure = err.Text();
    co_return;
  }
  fam.ProbeFailure.clear();

  auto ours = [&](size_t i) { return config.DomainList[i].Family() == family; };
  const size_t entries = std::min(config.DomainList.size(), state.Entries.size());
  bool allHold = true;
  for (size_t i = 0; i < entries; ++i) {
    if (ours(i) && state.Entries[i].Published != ip) allHold = false;
  }
  const bool recheck = allHold && config.RecheckMinutes > 0 && !fam.Rechecking &&
                       tick >= fam.LastCheckTick + kTicksPerMinute * config.RecheckMinutes;
  if (allHold && !recheck) {
    log.Log(FormatMessage(kUnchangedFormat, {ip}));
    co_return;
  }
  if (recheck) fam.Rechecking = true;

  auto reason = [&](const DomainConfig& entry, const std::string& why) {
    if (config.Verbose) {
      log.Log(FormatMessage(kReasonFormat, {entry.Prefix, entry.Domain, why}), Priority::kWarning);
    }
  };
  bool allRight = true;
  bool anyChanged = false;
  std::string& accountReason = run.accountReason;
  for (size_t i = 0; i < entries; ++i) {
    if (!ours(i)) continue;
    const DomainConfig& entry = config.DomainList[i];
    UpdateState::Entry& e = state.Entries[i];
    if (!recheck && e.Published == ip) continue;
    if (e.InFlight) {  // an earlier run's request for it is still out: no request, no line
      allRight = false;
      continue;
    }
    if (e.FailedFor == ip && tick < e.RetryTick) {  // backing off: no request, no line
      allRight = false;
      continue;
    }
    if (!accountReason.empty()) {  // the token failed earlier in this run: no more requests
      log.Log(FormatMessage(kFailedFormat, {ip, entry.Prefix, entry.Domain}), Priority::kError);
      reason(entry, accountReason);
      continue;
    }
    if (tick < state.AccountResumeTick) {  // the account is paused: no request, no line
      allRight = false;
      continue;
    }

    e.InFlight = true;
    ApiOutcome outcome = co_await client.SetRecord(entry.Domain, entry.Prefix, entry.Type, ip);
    e.InFlight = false;
    // What the provider says goes into the log: one line of bounded, printable text.
    outcome.Reason = LogSafeText(outcome.Reason);
    outcome.OldValue = LogSafeText(outcome.OldValue);
    if (outcome.Err.Failed()) {
      allRight = false;
      log.Log(FormatMessage(kFailedFormat, {ip, entry.Prefix, entry.Domain}), Priority::kError);
      // Counted from the tick under way now, which is later than the run's
      // own when the server was slow to fail.
      const long long now = state.LatestTick;
      if (outcome.AccountLevel) {
        if (state.AccountFailures == 0 || tick > state.AccountFailureKnownTick) {
          ++state.AccountFailures;
          state.AccountFailureKnownTick = now;
          state.AccountResumeTick = AccountResumeTick(now, state.AccountFailures);
        }
        accountReason = FormatMessage(
            kRetryFormat,
            {outcome.Reason, duration(std::max(state.AccountResumeTick - now, 1LL), state.Period)});
        reason(entry, accountReason);
      } else {
        state.AccountFailures = 0;
        const bool again = e.FailedFor == ip && e.Failures > 0;
        if (!again || tick > e.FailureKnownTick) {
          e.Failures = (again ? e.Failures : 0) + 1;
          e.FailedFor = ip;
          e.FailureKnownTick = now;
          e.RetryTick = EntryRetryTick(now, e.Failures);
        }
        reason(entry, FormatMessage(kRetryFormat, {outcome.Reason,
                                                   duration(std::max(e.RetryTick - now, 1LL),
                                                            state.Period)}));
      }
      continue;
    }
    state.AccountFailures = 0;
    e.Published = ip;
    e.Failures = 0;
    e.FailedFor.clear();
    if (recheck && !outcome.Changed) continue;  // already right: nothing to say
    anyChanged = true;
    log.Log(FormatMessage(kRefreshedFormat, {ip, entry.Prefix, entry.Domain}));
    if (recheck) reason(entry, FormatMessage(kCorrectedFormat, {outcome.OldValue}));
  }
  if (recheck) {
    fam.Rechecking = false;
    if (allRight && !anyChanged) log.Log(FormatMessage(kUnchangedFormat, {ip}));
  }
  if (allRight) fam.LastCheckTick = tick;
}

}  // namespace

Task<void> UpdateDdnsRecord(RecordUpdater& client, const Config& config, const AddressProbe& probe,
                            UpdateState& state, Logger& log, long long tick) {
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
  if (v4) co_await updateFamily(client, config, probed4, state, log, tick, IpFamily::kIpv4, run);
  if (v6) co_await updateFamily(client, config, probed6, state, log, tick, IpFamily::kIpv6, run);
}

}  // namespace norwik
