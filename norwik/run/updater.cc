#include "norwik/run/updater.h"

#include <algorithm>
#include <utility>

#include "norwik/base/log.h"
#include "norwik/base/text.h"

namespace norwik {

Updater::Updater(const Config& config, RecordUpdater& provider, AddressProbe probe,
                 Reporter& reporter, std::chrono::milliseconds period)
    : config_(config),
      provider_(provider),
      probe_(std::move(probe)),
      reporter_(reporter),
      state_(config.DomainList.size(), period) {}

RecordEvent Updater::event(size_t entry, const std::string& ip) const {
  RecordEvent out;
  out.Record = config_.DomainList[entry].Record;
  out.Address = ip;
  return out;
}

std::chrono::milliseconds Updater::retryIn(long long nextTick) const {
  return std::max(nextTick - state_.LatestTick, 1LL) * state_.Period;
}

Task<bool> Updater::sendEntry(size_t entry, const std::string& ip, long long tick, bool recheck,
                              RunShared& run, bool& changed) {
  const DomainConfig& config = config_.DomainList[entry];
  UpdateState::Entry& e = state_.Entries[entry];
  e.InFlight = true;
  ApiOutcome outcome = co_await provider_.SetRecord(config.Record, ip);
  e.InFlight = false;
  RecordEvent told = event(entry, ip);
  if (outcome.Failed()) {
    // What the provider says goes out as one line of bounded, printable text.
    told.Reason = LogSafeText(outcome.Reason);
    if (outcome.What == ApiOutcome::kAccountFailure) {
      told.RetryIn = retryIn(CountAccountFailure(state_, tick));
      run.accountReason = told.Reason;
      run.accountRetry = told.RetryIn;
    } else {
      told.RetryIn = retryIn(CountEntryFailure(state_, entry, ip, tick));
    }
    told.Failed = true;
    reporter_.Record(told);
    co_return false;
  }
  CountSuccess(state_, entry, ip);
  changed = outcome.Changed;
  if (recheck && !outcome.Changed) co_return true;  // already right: nothing to say
  told.Changed = outcome.Changed;
  told.Created = outcome.Created;
  told.Corrected = recheck && !outcome.Created;
  told.Previous = LogSafeText(outcome.OldValue);
  reporter_.Record(told);
  co_return true;
}

Task<std::vector<Result<std::string>>> Updater::targets(IpFamily family,
                                                        const std::string& reading) {
  std::vector<Result<std::string>> out(config_.DomainList.size(), {reading, Error()});
  if (family != IpFamily::kIpv6 || !config_.HasHosts()) co_return out;
  Result<Ipv6Prefix> prefix;
  if (prefixProbe_) {
    prefix = co_await prefixProbe_();
  } else if (std::optional<Ipv6Bytes> own = ParseIpv6Bytes(reading)) {
    prefix.Value.Source = *own;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const DomainConfig& entry = config_.DomainList[i];
    if (entry.Family() != family || !entry.Host) continue;
    out[i] = prefix.Err.Failed()
                 ? Result<std::string>{{}, prefix.Err}
                 : JoinHostAddress(prefix.Value.Source, prefix.Value.Length, *entry.Host);
  }
  co_return out;
}

void Updater::failUnsent(size_t entry, const std::string& reading, const std::string& why,
                         long long tick) {
  RecordEvent told = event(entry, reading);
  told.Failed = true;
  told.Reason = LogSafeText(why);
  told.RetryIn = retryIn(CountEntryFailure(state_, entry, reading, tick));
  reporter_.Record(told);
}

Task<void> Updater::updateFamily(IpFamily family, const Result<std::string>& probed, long long tick,
                                 RunShared& run) {
  UpdateState::Family& fam = state_.Of(family);
  const std::string& ip = probed.Value;
  std::vector<Result<std::string>> want;
  std::vector<std::string> wantText;
  if (!probed.Err.Failed()) {
    want = co_await targets(family, ip);
    for (const Result<std::string>& w : want) wantText.push_back(w.Err.Failed() ? "" : w.Value);
  }
  const FamilyPlan plan = PlanFamily(state_, config_, family, probed, tick, &wantText);
  fam.Address = probed.Err.Failed() ? "" : ip;
  if (plan.Step == FamilyStep::kProbeFailed) {
    reporter_.ProbeFailed(family, probed.Err.Text(), plan.NewProbeReason);
    fam.ProbeFailure = probed.Err.Text();
    co_return;
  }
  fam.ProbeFailure.clear();
  if (plan.Step == FamilyStep::kUnchanged) {
    reporter_.Unchanged(family, ip);
    co_return;
  }
  const bool recheck = plan.Step == FamilyStep::kRecheck;
  if (recheck) fam.Rechecking = true;
  bool allRight = true;
  bool anyChanged = false;
  const size_t entries = std::min(config_.DomainList.size(), state_.Entries.size());
  for (size_t i = 0; i < entries; ++i) {
    if (config_.DomainList[i].Family() != family) continue;
    // A LAN host's own address; the family's reading when none can be made.
    const bool made = i < want.size() && !want[i].Err.Failed();
    const std::string& target = made ? want[i].Value : ip;
    state_.Entries[i].Target = target;
    switch (PlanEntry(state_, i, target, tick, recheck, !run.accountReason.empty())) {
      case EntryStep::kHolds:
        break;
      case EntryStep::kInFlight:    // an earlier run's request is still out
      case EntryStep::kBackingOff:  // no request, no line
      case EntryStep::kPaused:
        allRight = false;
        break;
      case EntryStep::kAccountFailedThisRun: {  // no more requests with the credential
        RecordEvent told = event(i, target);
        told.Failed = true;
        told.Reason = run.accountReason;
        told.RetryIn = run.accountRetry;
        reporter_.Record(told);
        break;
      }
      case EntryStep::kSend: {
        if (!made) {
          failUnsent(i, ip, want[i].Err.Text(), tick);
          allRight = false;
          break;
        }
        bool changed = false;
        if (!co_await sendEntry(i, target, tick, recheck, run, changed)) allRight = false;
        anyChanged = anyChanged || changed;
        break;
      }
    }
  }
  if (recheck) {
    fam.Rechecking = false;
    if (allRight && !anyChanged) reporter_.Unchanged(family, ip);
  }
  if (allRight) fam.LastCheckTick = tick;
}

Task<void> Updater::RunTick(long long tick) {
  state_.LatestTick = std::max(state_.LatestTick, tick);
  const bool v4 = config_.HasFamily(IpFamily::kIpv4);
  const bool v6 = config_.HasFamily(IpFamily::kIpv6);
  // Both probes at once, so that a slow one does not hold the other back;
  // the records are then set a family at a time, IPv4 first.
  Result<std::string> probed4;
  Result<std::string> probed6;
  if (v4 && v6) {
    Task<Result<std::string>> first = probe_(IpFamily::kIpv4);
    Task<Result<std::string>> second = probe_(IpFamily::kIpv6);
    std::pair<Result<std::string>, Result<std::string>> both =
        co_await WhenBoth(std::move(first), std::move(second));
    probed4 = std::move(both.first);
    probed6 = std::move(both.second);
  } else if (v4) {
    probed4 = co_await probe_(IpFamily::kIpv4);
  } else if (v6) {
    probed6 = co_await probe_(IpFamily::kIpv6);
  }
  RunShared run;
  if (v4) co_await updateFamily(IpFamily::kIpv4, probed4, tick, run);
  if (v6) co_await updateFamily(IpFamily::kIpv6, probed6, tick, run);
  reporter_.RunEnded(state_, true, tick);
}

Task<void> Updater::RunFamily(IpFamily family) {
  if (!config_.HasFamily(family)) co_return;
  const long long tick = state_.LatestTick;
  const Result<std::string> probed = co_await probe_(family);
  RunShared run;
  co_await updateFamily(family, probed, tick, run);
  reporter_.RunEnded(state_, false, tick);
}

}  // namespace norwik
