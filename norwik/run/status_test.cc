#include "norwik/run/status.h"

#include <gtest/gtest.h>

#include <string>

namespace norwik {
namespace {

TEST(StatusTest, SaysWhereTheRecordsStand) {
  Config config;
  config.DomainList = {
      {{"a.com", "home"}}, {{"a.com", "nas"}}, {{"a.com", "home", RecordType::kAaaa}}};
  PlaceSources(config);
  auto at = [](long long tick) { return "t" + std::to_string(tick); };
  struct Case {
    const char* what;
    std::function<void(UpdateState&)> set;
    std::string want;
  };
  const Case kCases[] = {
      {"all right",
       [](UpdateState& s) {
         s.Sources[0].Address = "1.2.3.4";
         s.Sources[1].Address = "240e::1";
         s.Entries[0].Published = s.Entries[1].Published = "1.2.3.4";
         s.Entries[2].Published = "240e::1";
         s.LatestTick = 7;
       },
       "IPv4 1.2.3.4：2 条记录正确；IPv6 240e::1：1 条记录正确；最近检查 t7"},
      {"one failing, the IPv6 probe failing",
       [](UpdateState& s) {
         s.Sources[0].Address = "1.2.3.4";
         s.Entries[0].Published = "1.2.3.4";
         s.Entries[1].Published = "9.9.9.9";
         s.Entries[1].FailedFor = "1.2.3.4";
         s.Entries[1].Failures = 2;
         s.Entries[1].RetryTick = 12;
         s.LatestTick = 10;
       },
       "IPv4 1.2.3.4：1 条记录正确，1 条失败（t12 重试）；IPv6 获取地址失败；最近检查 t10"},
      {"a LAN host's record holds its own address",
       [](UpdateState& s) {
         s.Sources[0].Address = "1.2.3.4";
         s.Sources[1].Address = "240e::1";
         s.Entries[0].Published = s.Entries[1].Published = "1.2.3.4";
         s.Entries[2].Published = s.Entries[2].Target = "240e::10";
         s.LatestTick = 7;
       },
       "IPv4 1.2.3.4：2 条记录正确；IPv6 240e::1：1 条记录正确；最近检查 t7"},
      {"the account paused",
       [](UpdateState& s) {
         s.Sources[0].Address = "1.2.3.4";
         s.Sources[1].Address = "240e::1";
         s.AccountResumeTick = 40;
         s.LatestTick = 30;
       },
       "IPv4 1.2.3.4：0 条记录正确；IPv6 240e::1：0 条记录正确；账号暂停至 t40；最近检查 t30"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    UpdateState state(config.DomainList.size(), config.Sources.size());
    c.set(state);
    EXPECT_EQ(c.want, StatusText(config, state, at));
  }
}

// Two IPv4 sources (two uplinks) are counted apart, in their order.
TEST(StatusTest, CountsEachSourceApart) {
  Config config;
  config.DomainList = {{{"a.com", "home"}, std::nullopt, 0}, {{"a.com", "home"}, std::nullopt, 1}};
  config.Sources = {{.Index = 0}, {.Index = 1}};
  UpdateState state(2, 2);
  state.Sources[0].Address = state.Entries[0].Published = "1.2.3.4";
  state.Sources[1].Address = "5.6.7.8";
  state.Entries[1].Published = "1.2.3.4";
  EXPECT_EQ("IPv4 1.2.3.4：1 条记录正确；IPv4 5.6.7.8：0 条记录正确；最近检查 t0",
            StatusText(config, state, [](long long tick) { return "t" + std::to_string(tick); }));
}

}  // namespace
}  // namespace norwik
