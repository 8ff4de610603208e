#include "norwik/run/plan.h"

#include <algorithm>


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

}  // namespace

long long EntryRetryTick(long long failedTick, int failuresInARow) {
  return failedTick + doubling(1, failuresInARow, kMaxEntryBackoffTicks);
}

long long AccountResumeTick(long long failedTick, int failuresInARow) {
  return failedTick + doubling(kFirstAccountPauseTicks, failuresInARow, kMaxAccountPauseTicks);
}

SourcePlan PlanSource(const UpdateState& state, const Config& config, size_t source,
                      const Result<std::string>& probed, long long tick,
                      const std::vector<std::string>* targets) {
  const UpdateState::Source& fam = state.Sources.at(source);
  if (probed.Err.Failed()) {
    return {SourceStep::kProbeFailed, probed.Err.Text() != fam.ProbeFailure};
  }
  bool allHold = true;
  const size_t entries = std::min(config.DomainList.size(), state.Entries.size());
  for (size_t i = 0; i < entries; ++i) {
    if (config.DomainList[i].Source != source) continue;
    const std::string& want = targets && i < targets->size() ? (*targets)[i] : probed.Value;
    if (want.empty() || state.Entries[i].Published != want) allHold = false;
  }
  if (!allHold) return {SourceStep::kUpdate, false};
  const bool recheck = config.RecheckMinutes > 0 && !fam.Rechecking &&
                       tick >= fam.LastCheckTick + kTicksPerMinute * config.RecheckMinutes;
  return {recheck ? SourceStep::kRecheck : SourceStep::kUnchanged, false};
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

}  // namespace norwik
