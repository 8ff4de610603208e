#include "norwik/run/log_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norwik/testing/log_lines.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using Mode = Config::UnchangedLog;

const SourceSpec kIpv4Source{.Index = 0};
const SourceSpec kIpv6Source{.Family = IpFamily::kIpv6, .Index = 1};

// Steps of a family's life, one a letter: U an unchanged run, R a record
// set, F a record failed (with its verbose reason), P a probe failure with a
// new reason (verbose), S the clock moves on 20 minutes, 6 an unchanged run
// of the IPv6 family. The unchanged lines written, as the steps' indices.
std::string Written(Mode mode, const std::string& steps) {
  std::vector<std::string> lines;
  Logger log([&](std::string_view line) { lines.emplace_back(testing::StripTimePrefix(line)); },
             [] { return std::chrono::system_clock::now(); });
  std::chrono::steady_clock::time_point now{};
  LogReporter reporter(log, true, mode, [&] { return now; });
  std::string out;
  for (size_t i = 0; i < steps.size(); ++i) {
    const size_t before = lines.size();
    RecordEvent e;
    e.Record.Zone = "a.com";
    e.Record.Name = "home";
    e.Address = "1.2.3.4";
    switch (steps[i]) {
      case 'U':
        reporter.Unchanged(kIpv4Source, "1.2.3.4");
        break;
      case '6':
        reporter.Unchanged(kIpv6Source, "240e::1");
        break;
      case 'R':
        e.Changed = true;
        reporter.Record(e);
        break;
      case 'F':
        e.Failed = true;
        e.Reason = "refused";
        reporter.Record(e);
        break;
      case 'P':
        reporter.ProbeFailed(kIpv4Source, "refused " + std::to_string(i), true);
        break;
      case 'S':
        now += 20min;
        break;
    }
    for (size_t k = before; k < lines.size(); ++k) {
      if (lines[k].find("，没有变化") != std::string::npos) out += std::to_string(i) + " ";
    }
  }
  return out;
}

// What a failure's wait reads as: whole minutes when it is, else seconds.
TEST(FailureTextTest, SaysTheReasonAndTheWait) {
  struct Case {
    std::chrono::milliseconds wait;
    std::string want;
  };
  const Case kCases[] = {
      {std::chrono::seconds(30), "DNSPod 8：x，30 秒后重试"},
      {std::chrono::minutes(5), "DNSPod 8：x，5 分钟后重试"},
      {std::chrono::seconds(90), "DNSPod 8：x，90 秒后重试"},
      {std::chrono::milliseconds(1500), "DNSPod 8：x，1 秒后重试"},
      {std::chrono::milliseconds(0), "DNSPod 8：x"},  // no retry said
  };
  for (const Case& c : kCases) {
    RecordEvent e;
    e.Failed = true;
    e.Reason = "DNSPod 8：x";
    e.RetryIn = c.wait;
    EXPECT_EQ(c.want, FailureText(e));
  }
}

TEST(LogReporterTest, UnchangedLinesAsUnchangedLogSays) {
  struct Case {
    Mode mode;
    std::string steps;
    std::string want;
  };
  const Case kCases[] = {
      {Mode::kAlways, "UUUSUU", "0 1 2 4 5 "},
      {Mode::kNever, "UURUUSSSU", ""},
      // Hourly: the first, then none until an hour has passed ...
      {Mode::kHourly, "UUUSUSUSU", "0 8 "},
      {Mode::kHourly, "USSSUSSSU", "0 4 8 "},
      // ... or until another line of the family came between.
      {Mode::kHourly, "UURUU", "0 3 "},
      {Mode::kHourly, "UUFUU", "0 3 "},
      {Mode::kHourly, "UUPUU", "0 3 "},
      // Each family on its own.
      {Mode::kHourly, "U6U6R6U", "0 1 6 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.steps);
    EXPECT_EQ(c.want, Written(c.mode, c.steps));
  }
}

}  // namespace
}  // namespace norwik
