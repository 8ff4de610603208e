// norwik/run/log_reporter.h
//
// The run's lines in the log: one per record set or failed, one per source
// whose entries all hold the address (at every run, hourly or never, as
// unchanged_log says); with `verbose`, also why a record failed, was
// created or set back, and why a probe failed (once per streak of the same
// reason). The texts are the log's own.
#ifndef NORWIK_NORWIK_RUN_LOG_REPORTER_H_
#define NORWIK_NORWIK_RUN_LOG_REPORTER_H_

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "norwik/base/log.h"
#include "norwik/config.h"
#include "norwik/run/reporter.h"

namespace norwik {

inline constexpr char kUnchangedFormat[] = "公网IP：%s，没有变化\n";
inline constexpr char kFailedFormat[] = "公网IP：%s，域名记录：%s，刷新失败\n";
inline constexpr char kRefreshedFormat[] = "公网IP：%s，域名记录：%s，刷新成功\n";
// Verbose only.
inline constexpr char kReasonFormat[] = "域名记录：%s，原因：%s\n";
inline constexpr char kProbeFailedFormat[] = "获取公网IP失败，原因：%s\n";
inline constexpr char kProbe6FailedFormat[] = "获取公网IPv6失败，原因：%s\n";
inline constexpr char kCorrectedFormat[] = "记录值为 %s，已改回";
inline constexpr char kCreatedText[] = "记录不存在，已创建";

// How often a source's unchanged line is written: hourly, it is written
// when the source's previous line (any line about the source or its
// records) was another, or an hour after its last unchanged line.
inline constexpr std::chrono::seconds kUnchangedEvery = std::chrono::hours(1);

class LogReporter : public Reporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // `log` must outlive the reporter. `clock` times the hourly lines.
  LogReporter(
      Logger& log, bool verbose, Config::UnchangedLog unchanged = Config::UnchangedLog::kAlways,
      Clock clock = [] { return std::chrono::steady_clock::now(); })
      : log_(log), verbose_(verbose), unchanged_(unchanged), clock_(std::move(clock)) {}

  void ProbeFailed(const SourceSpec& source, const std::string& reason, bool newReason) override;
  void Unchanged(const SourceSpec& source, const std::string& address) override;
  void Record(const RecordEvent& event) override;

 private:
  void reason(const RecordEvent& event, const std::string& why);
  // A line about source `source` that is not its unchanged line was written.
  void other(size_t source) { quiet_[source].LastWasUnchanged = false; }

  // What the hourly mode remembers of a source.
  struct Quiet {
    bool LastWasUnchanged = false;
    std::optional<std::chrono::steady_clock::time_point> LastUnchanged;
  };

  Logger& log_;
  const bool verbose_;
  const Config::UnchangedLog unchanged_;
  const Clock clock_;
  std::map<size_t, Quiet> quiet_;  // by source
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_LOG_REPORTER_H_
