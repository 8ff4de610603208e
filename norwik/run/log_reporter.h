// norwik/run/log_reporter.h
//
// The run's lines in the log: one per record set or failed, one per family
// whose entries all hold the address; with `verbose`, also why a record
// failed, was created or set back, and why a probe failed (once per streak
// of the same reason). The texts are the log's own.
#ifndef NORWIK_NORWIK_RUN_LOG_REPORTER_H_
#define NORWIK_NORWIK_RUN_LOG_REPORTER_H_

#include <string>

#include "norwik/base/log.h"
#include "norwik/run/reporter.h"

namespace norwik {

inline constexpr char kUnchangedFormat[] = "公网IP：%s，没有变化\n";
inline constexpr char kFailedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
inline constexpr char kRefreshedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新成功\n";
// Verbose only.
inline constexpr char kReasonFormat[] = "域名记录：%s.%s，原因：%s\n";
inline constexpr char kProbeFailedFormat[] = "获取公网IP失败，原因：%s\n";
inline constexpr char kProbe6FailedFormat[] = "获取公网IPv6失败，原因：%s\n";
inline constexpr char kCorrectedFormat[] = "记录值为 %s，已改回";
inline constexpr char kCreatedText[] = "记录不存在，已创建";

class LogReporter : public Reporter {
 public:
  // `log` must outlive the reporter.
  LogReporter(Logger& log, bool verbose) : log_(log), verbose_(verbose) {}

  void ProbeFailed(IpFamily family, const std::string& reason, bool newReason) override;
  void Unchanged(IpFamily family, const std::string& address) override;
  void Record(const RecordEvent& event) override;
  void RunEnded(const UpdateState&, bool, long long) override {}

 private:
  void reason(const RecordEvent& event, const std::string& why);

  Logger& log_;
  const bool verbose_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_LOG_REPORTER_H_
