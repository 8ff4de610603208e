#include "norwik/source/sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norwik/source/echo.h"
#include "norwik/testing/fake_http.h"

namespace norwik {
namespace {

constexpr char kEchoUrl[] = "https://echo.test/";
constexpr char kNoInterface[] = "nosuch0";

TEST(SourcesTest, EchoReadingKeepsTheGlobalAddressesThatCanBeASource) {
  Ipv6InterfaceAddress stable{{0x24, 0x09, 0x8a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x25}};
  Ipv6InterfaceAddress temporary = stable;
  temporary.Address[15] = 0x26;
  temporary.Temporary = true;
  Ipv6InterfaceAddress tentative = stable;
  tentative.Address[15] = 0x27;
  tentative.Tentative = true;
  Ipv6InterfaceAddress old = stable;
  old.Address[15] = 0x28;
  old.PreferredSeconds = 0;
  Ipv6InterfaceAddress linkLocal{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ((AddressReading{{"2409:8a00::25", "2409:8a00::26"}, true}),
            EchoReading({tentative, temporary, stable, old, linkLocal, stable}, true));
  EXPECT_EQ((AddressReading{{"11.22.33.44"}, false}),
            EchoReading(std::vector<Ipv4Bytes>{{192, 168, 1, 2}, {11, 22, 33, 44}, {203, 0, 113, 7}},
                        false));
}

// Each kind is made by its row and reads what its settings names: the echo
// endpoints through the HTTP client, an interface through the system, the
// prefix from the prefix interface or else from the probed address.
TEST(SourcesTest, EachKindReadsWhatItsSpecNames) {
  EventLoop loop;
  testing::FakeHttpClient http;
  http.Reply(kEchoUrl, "203.0.113.7\n");
  const SourceContext context{loop, http};
  auto run = [&](auto task) { return loop.RunUntilDone(std::move(task)).Value; };

  SourceSpec echo;
  echo.Urls = {kEchoUrl};
  echo.Index = 3;
  const std::unique_ptr<AddressSource> fromEcho = MakeAddressSource(echo, context);
  ASSERT_NE(nullptr, fromEcho);
  EXPECT_EQ(echo, fromEcho->Settings());
  EXPECT_EQ("203.0.113.7", run(fromEcho->Probe()).Value);
  ASSERT_EQ(1u, http.Requests().size());
  EXPECT_EQ(kEchoUrl, http.Requests()[0].Url);

  SourceSpec echo6 = echo;
  echo6.Family = IpFamily::kIpv6;
  const Result<Ipv6Prefix> own = run(MakeAddressSource(echo6, context)->Prefix("240e:1:2:3::9"));
  ASSERT_FALSE(own.Err.Failed());
  EXPECT_EQ(*ParseIpv6Bytes("240e:1:2:3::9"), own.Value.Source);
  EXPECT_EQ(64, own.Value.Length);

  // An interface that is not there: the probe and the prefix fail, the
  // reading is empty; no request is made.
  for (SourceSpec::Kind kind : {SourceSpec::kInterface, SourceSpec::kPrefixInterface}) {
    SCOPED_TRACE(kind);
    SourceSpec settings;
    settings.What = kind;
    settings.Family = IpFamily::kIpv6;
    settings.Interface = kNoInterface;
    const std::unique_ptr<AddressSource> source = MakeAddressSource(settings, context);
    ASSERT_NE(nullptr, source);
    EXPECT_TRUE(run(source->Probe()).Err.Failed());
    EXPECT_TRUE(run(source->Prefix("240e:1:2:3::9")).Err.Failed());
    EXPECT_FALSE(run(source->Read()).Usable());
  }
  // A prefix interface beside the echo endpoints is where the prefix comes from.
  echo6.PrefixInterface = kNoInterface;
  EXPECT_TRUE(run(MakeAddressSource(echo6, context)->Prefix("240e:1:2:3::9")).Err.Failed());
  EXPECT_EQ(1u, http.Requests().size());
}

}  // namespace
}  // namespace norwik
