#include "norwik/run/updater.h"

#include <algorithm>
#include <utility>

#include "norwik/base/log.h"
#include "norwik/base/text.h"

namespace norwik {

Updater::Updater(const Config& config, RecordUpdater& provider,
                 const std::vector<AddressSource*>& sources, Reporter& reporter,
                 std::chrono::milliseconds period)
    : config_(config),
      provider_(provider),
      sources_(sources),
      reporter_(reporter),
      state_(config.DomainList.size(), config.Sources.size(), period) {}

RecordEvent Updater::event(size_t entry, const std::string& ip) const {
  RecordEvent out;
  out.Record = config_.DomainList[entry].Record;
  out.Source = config_.DomainList[entry].Source;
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
  told.Ttl = outcome.Ttl;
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

Task<std::vector<Result<std::string>>> Updater::targets(size_t source,
                                                        const std::string& reading) {
  std::vector<Result<std::string>> out(config_.DomainList.size(), {reading, Error()});
  const bool hosts = std::any_of(config_.DomainList.begin(), config_.DomainList.end(),
                                 [&](const DomainConfig& e) { return e.Source == source && e.Host; });
  if (!hosts) co_return out;
  const Result<Ipv6Prefix> prefix = co_await sources_[source]->Prefix(reading);
  for (size_t i = 0; i < out.size(); ++i) {
    const DomainConfig& entry = config_.DomainList[i];
    if (entry.Source != source || !entry.Host) continue;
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

Task<void> Updater::updateSource(size_t source, const Result<std::string>& probed, long long tick,
                                 RunShared& run) {
  const SourceSpec& settings = config_.Sources[source];
  UpdateState::Source& fam = state_.Sources[source];
  const std::string& ip = probed.Value;
  std::vector<Result<std::string>> want;
  std::vector<std::string> wantText;
  if (!probed.Err.Failed()) {
    want = co_await targets(source, ip);
    for (const Result<std::string>& w : want) wantText.push_back(w.Err.Failed() ? "" : w.Value);
  }
  const SourcePlan plan = PlanSource(state_, config_, source, probed, tick, &wantText);
  fam.Address = probed.Err.Failed() ? "" : ip;
  if (plan.Step == SourceStep::kProbeFailed) {
    reporter_.ProbeFailed(settings, probed.Err.Text(), plan.NewProbeReason);
    fam.ProbeFailure = probed.Err.Text();
    co_return;
  }
  fam.ProbeFailure.clear();
  if (plan.Step == SourceStep::kUnchanged) {
    reporter_.Unchanged(settings, ip);
    co_return;
  }
  const bool recheck = plan.Step == SourceStep::kRecheck;
  if (recheck) fam.Rechecking = true;
  bool allRight = true;
  bool anyChanged = false;
  const size_t entries = std::min(config_.DomainList.size(), state_.Entries.size());
  for (size_t i = 0; i < entries; ++i) {
    if (config_.DomainList[i].Source != source) continue;
    // A LAN host's own address; the source's reading when none can be made.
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
    if (allRight && !anyChanged) reporter_.Unchanged(settings, ip);
  }
  if (allRight) fam.LastCheckTick = tick;
}

Task<void> Updater::RunTick(long long tick) {
  state_.LatestTick = std::max(state_.LatestTick, tick);
  // Every probe at once, so that a slow one does not hold the others back;
  // the records are then set a source at a time, IPv4's first.
  const size_t sources = std::min(config_.Sources.size(), sources_.size());
  std::vector<Task<Result<std::string>>> probes;
  for (size_t i = 0; i < sources; ++i) probes.push_back(sources_[i]->Probe());
  const std::vector<Result<std::string>> probed = co_await WhenAll(std::move(probes));
  RunShared run;
  for (size_t i = 0; i < sources; ++i) co_await updateSource(i, probed[i], tick, run);
  reporter_.RunEnded(state_, true, tick);
}

Task<void> Updater::RunSource(size_t source) {
  if (source >= config_.Sources.size() || source >= sources_.size()) co_return;
  const long long tick = state_.LatestTick;
  const Result<std::string> probed = co_await sources_[source]->Probe();
  RunShared run;
  co_await updateSource(source, probed, tick, run);
  reporter_.RunEnded(state_, false, tick);
}

}  // namespace norwik
