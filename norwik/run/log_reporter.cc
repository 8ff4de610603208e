#include "norwik/run/log_reporter.h"

#include "norwik/base/text.h"

namespace norwik {

void LogReporter::ProbeFailed(IpFamily family, const std::string& reason, bool newReason) {
  // A failed probe says nothing; in verbose mode, why, once per streak.
  if (!verbose_ || !newReason) return;
  other(family);
  log_.Log(FormatMessage(family == IpFamily::kIpv6 ? kProbe6FailedFormat : kProbeFailedFormat,
                         {LogSafeText(reason)}),
           Priority::kWarning);
}

void LogReporter::Unchanged(IpFamily family, const std::string& address) {
  if (unchanged_ == Config::UnchangedLog::kNever) return;
  Quiet& q = Of(family);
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
  other(event.Record.Family());
  if (event.Failed) {
    log_.Log(FormatMessage(kFailedFormat, {event.Address, event.Record.Name, event.Record.Zone}),
             Priority::kError);
    reason(event, FailureText(event));
    return;
  }
  log_.Log(FormatMessage(kRefreshedFormat, {event.Address, event.Record.Name, event.Record.Zone}));
  if (event.Created) {
    reason(event, kCreatedText);
  } else if (event.Corrected) {
    reason(event, FormatMessage(kCorrectedFormat, {event.Previous}));
  }
}

void LogReporter::reason(const RecordEvent& event, const std::string& why) {
  if (verbose_) {
    log_.Log(FormatMessage(kReasonFormat, {event.Record.Name, event.Record.Zone, why}),
             Priority::kWarning);
  }
}

}  // namespace norwik
