#include "norwik/address_watch.h"

#include <gtest/gtest.h>

namespace norwik {
namespace {

using namespace std::chrono_literals;

TEST(AddressWatchTest, OnlyARealChangeToSomethingUsableCallsForARun) {
  const AddressReading none;
  const AddressReading a{{"203.0.113.7"}, true};
  const AddressReading b{{"203.0.113.8"}, true};
  const AddressReading aNoRoute{{"203.0.113.7"}, false};
  const AddressReading ab{{"203.0.113.7", "203.0.113.8"}, true};
  struct Case {
    const char* what;
    AddressReading last, now;
    bool run;
  };
  // clang-format off
  const Case kCases[] = {
      {"the first address",                       none, a,        true},
      {"a new address",                           a,    b,        true},
      {"a lifetime renewed: the same reading",    a,    a,        false},
      {"the address gone, nothing usable left",   a,    none,     false},
      {"back after a PPPoE reconnect",            none, a,        true},
      {"a second address added",                  a,    ab,       true},
      {"the default route gone",                  a,    aNoRoute, true},
      {"nothing before, nothing now",             none, none,     false},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run, ReadingCallsForRun(c.last, c.now));
  }
}

TEST(AddressWatchTest, PacerSettlesGathersAndSpacesEventStartedRuns) {
  using T = EventPacer::Clock::time_point;
  const T t0{};
  EventPacer pacer(1s, 5s);
  // The first event: checked after the settle time.
  EXPECT_EQ(t0 + 1s, pacer.OnEvent(t0));
  // More within it: gathered into the same check.
  EXPECT_EQ(t0 + 1s, pacer.OnEvent(t0 + 200ms));
  EXPECT_EQ(t0 + 1s, pacer.OnEvent(t0 + 900ms));
  pacer.Checked(t0 + 1s, /*ran=*/true);
  EXPECT_FALSE(pacer.Due());
  // An event right after a run: its check waits for the spacing.
  EXPECT_EQ(t0 + 6s, pacer.OnEvent(t0 + 2s));
  pacer.Checked(t0 + 6s, /*ran=*/false);
  // A check that started nothing does not count: the next event settles only.
  EXPECT_EQ(t0 + 7s + 1s, pacer.OnEvent(t0 + 7s));
  pacer.Checked(t0 + 8s, /*ran=*/true);
  // After a quiet spell as long as the spacing, no delay beyond the settle.
  EXPECT_EQ(t0 + 13s + 1s, pacer.OnEvent(t0 + 13s));
}

TEST(AddressWatchTest, AStormStartsAtMostOneRunPerSpacing) {
  // 1,000 events in 10 s, each check finding a new address: the runs are
  // 5 s apart at most twice in those 10 s, plus the first.
  using T = EventPacer::Clock::time_point;
  EventPacer pacer(1s, 5s);
  int runs = 0;
  T last{};
  for (int i = 0; i < 1000; ++i) {
    const T now = T{} + i * 10ms;
    pacer.OnEvent(now);
    if (pacer.Due() && *pacer.Due() <= now) {
      EXPECT_TRUE(runs == 0 || now - last >= 5s);
      last = now;
      pacer.Checked(now, /*ran=*/true);
      ++runs;
    }
  }
  EXPECT_LE(runs, 3);
  EXPECT_GE(runs, 2);
}

}  // namespace
}  // namespace norwik
