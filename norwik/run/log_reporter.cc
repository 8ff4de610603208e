#include "norwik/run/log_reporter.h"

#include "norwik/base/text.h"

namespace norwik {

void LogReporter::ProbeFailed(const SourceSpec& source, const std::string& reason,
                              bool newReason) {
  // A failed probe says nothing; in verbose mode, why, once per streak.
  if (!verbose_ || !newReason) return;
  other(source.Index);
  log_.Log(FormatMessage(source.Family == IpFamily::kIpv6 ? kProbe6FailedFormat : kProbeFailedFormat,
                         {LogSafeText(reason)}),
           Priority::kWarning);
}

void LogReporter::Unchanged(const SourceSpec& source, const std::string& address) {
  if (unchanged_ == Config::UnchangedLog::kNever) return;
  Quiet& q = quiet_[source.Index];
  const auto now = clock_();
  if (unchanged_ == Config::UnchangedLog::kHourly && q.LastWasUnchanged && q.LastUnchanged &&
      now - *q.LastUnchanged < kUnchangedEvery) {
    return;
  }
  q.LastWasUnchanged = true;
  q.LastUnchanged = now;
  log_.Log(FormatMessage(kUnchangedFormat, {address}));
}

void LogReporter::Record(const RecordEvent& event) {
  other(event.Source);
  if (event.Failed) {
    log_.Log(FormatMessage(kFailedFormat, {event.Address, event.Record.ShownName()}),
             Priority::kError);
    reason(event, FailureText(event));
    return;
  }
  log_.Log(FormatMessage(kRefreshedFormat, {event.Address, event.Record.ShownName()}));
  if (event.Created) {
    reason(event, kCreatedText);
  } else if (event.Corrected) {
    reason(event, FormatMessage(kCorrectedFormat, {event.Previous}));
  }
}

void LogReporter::reason(const RecordEvent& event, const std::string& why) {
  if (verbose_) {
    log_.Log(FormatMessage(kReasonFormat, {event.Record.ShownName(), why}),
             Priority::kWarning);
  }
}

}  // namespace norwik
