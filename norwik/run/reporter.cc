#include "norwik/run/reporter.h"

#include "norwik/base/log.h"

namespace norwik {

std::string WaitText(std::chrono::milliseconds wait) {
  const long long seconds = wait.count() / 1000;
  if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " 分钟";
  return std::to_string(seconds) + " 秒";
}

std::string FailureText(const RecordEvent& event) {
  if (event.RetryIn.count() <= 0) return event.Reason;
  return FormatMessage(kRetryFormat, {event.Reason, WaitText(event.RetryIn)});
}

}  // namespace norwik
