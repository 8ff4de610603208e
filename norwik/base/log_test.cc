#include "norwik/base/log.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <vector>

#include "norwik/testing/scoped_env.h"

namespace norwik {
namespace {

using namespace std::chrono;

// Sets TZ for one test and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    env_.Set("TZ", tz);
    tzset();
  }

 private:
  // Members go in reverse order: TZ is put back first, then read again.
  struct TzsetOnExit {
    ~TzsetOnExit() { tzset(); }
  } tzsetOnExit_;
  testing::ScopedEnv env_;
};

TEST(LogTest, PrefixIsLocalTime) {
  // 2024-05-01 20:00:05 UTC.
  const system_clock::time_point t = system_clock::from_time_t(1714593605);
  struct Case {
    const char* tz;
    const char* want;
  };
  const Case kCases[] = {
      {"UTC0", "2024/05/01 20:00:05 "},
      {"CST-8", "2024/05/02 04:00:05 "},
      {"EST5", "2024/05/01 15:00:05 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tz);
    ScopedTz tz(c.tz);
    EXPECT_EQ(c.want, LocalTimePrefix(t));
  }
  ScopedTz tz("UTC0");
  EXPECT_EQ("2024/01/02 03:04:05 ", LocalTimePrefix(system_clock::from_time_t(1704164645)));
}

TEST(LogTest, PrefixIsRightAfter2038) {
  // Past the end of a 32-bit time_t: right only where the program is built
  // with a 64-bit one (32-bit x86 and ARM). Built without time_t here, since
  // this file's time_t may still be the narrow one there.
  const system_clock::time_point t{std::chrono::seconds{2214131696}};  // 2040-02-29 12:34:56 UTC
  ScopedTz utc("UTC0");
  EXPECT_EQ("2040/02/29 12:34:56 ", LocalTimePrefix(t));
  ScopedTz cst("CST-8");
  EXPECT_EQ("2040/02/29 20:34:56 ", LocalTimePrefix(t));
}

TEST(LogTest, FormatsMessagesUnchanged) {
  EXPECT_EQ("公网IP：1.2.3.4，没有变化\n", FormatMessage("公网IP：%s，没有变化\n", {"1.2.3.4"}));
  EXPECT_EQ("a %d b%sc", FormatMessage("%s %d %s%sc", {"a", "b"}));
  EXPECT_EQ("x%s%s", FormatMessage("%s%s", {"x%s"}));  // args are not expanded again
}

TEST(LogTest, EachLineIsOneSinkCall) {
  ScopedTz tz("UTC0");
  std::vector<std::string> lines;
  Logger log([&](std::string_view line) { lines.emplace_back(line); },
             [] { return system_clock::from_time_t(0); });
  for (int i = 0; i < 400; ++i) log.Log("line " + std::to_string(i % 8) + "\n");
  ASSERT_EQ(400u, lines.size());
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("1970/01/01 00:00:00 line ")) << line;
    EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n')) << line;
  }
}

}  // namespace
}  // namespace norwik
