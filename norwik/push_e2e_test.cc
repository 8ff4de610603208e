// The real program on the quick schedule with push channels: fake services
// on loopback that record what they were sent.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "norwik/testing/fake_servers.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using testing::FakePushServer;

// Ten records, moved together; a webhook and a WeCom bot that take the
// message, a Bark server that refuses every try, and one that answers only
// after 9 s.
TEST(PushEndToEndTest, OneMessageARunToEachChannelWhileTheRecordsKeepTheirTime) {
  testing::TempDir dir;
  testing::TestCertificate cert = testing::MakeTestCertificate();
  testing::FakeDnspodServer api(cert, testing::kFakeLoginToken);
  testing::FakeEchoServer echo(cert, "203.0.113.7");
  FakePushServer hook(cert);
  FakePushServer wecom(cert);
  wecom.SetReply(200, R"({"errcode":0,"errmsg":"ok"})");
  FakePushServer bark(cert);
  bark.SetReply(503, "busy");
  FakePushServer slow(cert, 9s);
  std::vector<testing::FakeDnspodServer::Record> zone;
  std::string config = testing::FakeConfig(api.Url(), echo.Url() + "/");
  config = config.substr(0, config.find("\n\n[domain<")) + "\nverbose = true\n";
  for (int i = 0; i < 10; ++i) {
    const std::string name = "h" + std::to_string(i);
    zone.push_back({std::to_string(i + 1), name, "A", "198.51.100.9"});
    config += "[domain<" + name + ">]\ndomain = example.com\nprefix = " + name + "\n";
  }
  api.SetZone("example.com", zone);
  config += "[push<hook>]\ntype = webhook\nurl = " + hook.Url() + "/in?token=KEY-HOOK\n" +
            "[push<wecom>]\ntype = wecom\nurl = " + wecom.Url() +
            "/cgi-bin/webhook/send?key=KEY-WECOM\n" +
            "[push<bark>]\ntype = bark\nurl = " + bark.Url() + "/KEY-BARK\n" +
            "[push<slow>]\ntype = ntfy\nurl = " + slow.Url() + "/KEY-SLOW\n";
  testing::Subprocess norwik(
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", dir.Write("norwik.ini", config)}),
      // Runs 4 s apart, so that no two overlap even under an emulator: each
      // run's records are its own message.
      {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
       "NORWIK_QUICK_PERIOD_MS=4000"});
  const auto start = Clock::now();
  ASSERT_TRUE(
      testing::WaitUntil([&] { return api.Value("example.com", "h9") == "203.0.113.7"; }, 8s))
      << norwik.Stderr();
  const auto published = Clock::now() - start;
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return hook.RequestCount() == 1 && wecom.RequestCount() == 1; }, 5s));
  // One message for the ten records.
  const json records = json::parse(hook.Requests()[0].Body, nullptr, false);
  ASSERT_TRUE(records.is_array()) << hook.Requests()[0].Body;
  EXPECT_EQ(10u, records.size());
  EXPECT_EQ("h0.example.com", records[0]["record"]);
  EXPECT_EQ("198.51.100.9", records[0]["previous"]);
  const std::string text =
      json::parse(wecom.Requests()[0].Body, nullptr, false)["text"]["content"].get<std::string>();
  EXPECT_NE(std::string::npos, text.find("\nh0.example.com A 203.0.113.7（原为 198.51.100.9）\n"))
      << text;

  // Bark: the first try and two more (0.3 s and 1 s apart on this schedule),
  // then given up with its line; meanwhile a new address is published at
  // the next tick, while the slow channel still holds its first message.
  echo.SetAddress("203.0.113.8");
  const auto moved = Clock::now();
  ASSERT_TRUE(
      testing::WaitUntil([&] { return api.Value("example.com", "h9") == "203.0.113.8"; }, 8s))
      << norwik.Stderr();
  const auto republished = Clock::now() - moved;
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return norwik.Stderr().find("push<bark>：") != std::string::npos; }, 5s))
      << norwik.Stderr();
  EXPECT_TRUE(testing::WaitUntil([&] { return hook.RequestCount() == 2; }, 5s));
  const std::string log = norwik.Stderr();
  EXPECT_GE(bark.RequestCount(), 3);
  EXPECT_NE(std::string::npos, log.find("push<bark>：h0.example.com，推送失败，已放弃：HTTP 503\n"))
      << log;
  EXPECT_LT(published, 8s) << "the first run waits for no channel (the slow one takes 9 s)";
  // Natively within 6 s; an emulator's or the sanitizers' runs are slower,
  // each no longer than the first with its start.
  EXPECT_LT(republished, testing::RunsNatively() ? std::chrono::nanoseconds(6s) : 4s + published)
      << "at the next tick";
  for (const char* key : {"KEY-HOOK", "KEY-WECOM", "KEY-BARK", "KEY-SLOW"}) {
    EXPECT_EQ(std::string::npos, (log + norwik.Stdout()).find(key)) << key;
  }
}

// "events = change, start": a new channel proves itself seconds after
// start, with one message of what the first run found of every record.
TEST(PushEndToEndTest, TheStartMessageProvesANewChannel) {
  testing::TempDir dir;
  testing::TestCertificate cert = testing::MakeTestCertificate();
  testing::FakeDnspodServer api(cert, testing::kFakeLoginToken);
  testing::FakeEchoServer echo(cert, "203.0.113.7");
  FakePushServer hook(cert);
  FakePushServer plain(cert);
  api.SetZone("example.com",
              {{"1", "home", "A", "203.0.113.7"}, {"2", "nas", "A", "198.51.100.9"}});
  std::string config = testing::FakeConfig(api.Url(), echo.Url() + "/");
  config = config.substr(0, config.find("\n\n[domain<")) + "\n";
  config +=
      "[domain<home>]\ndomain = example.com\nprefix = home\n"
      "[domain<nas>]\ndomain = example.com\nprefix = nas\n"
      "[push<hook>]\ntype = webhook\nevents = change, start\nurl = " +
      hook.Url() + "/in\n" + "[push<plain>]\ntype = webhook\nurl = " + plain.Url() + "/in\n";
  testing::Subprocess norwik(
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", dir.Write("norwik.ini", config)}),
      {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
       "NORWIK_QUICK_PERIOD_MS=4000"});
  ASSERT_TRUE(
      testing::WaitUntil([&] { return hook.RequestCount() == 1 && plain.RequestCount() == 1; }, 8s))
      << norwik.Stderr();
  const json start = json::parse(hook.Requests()[0].Body, nullptr, false);
  ASSERT_TRUE(start.is_array()) << hook.Requests()[0].Body;
  ASSERT_EQ(2u, start.size());
  EXPECT_EQ("home.example.com", start[0]["record"]);
  EXPECT_EQ("right", start[0]["result"]);
  EXPECT_EQ("nas.example.com", start[1]["record"]);
  EXPECT_EQ("refreshed", start[1]["result"]);
  // The channel without it hears of the change alone.
  const json changes = json::parse(plain.Requests()[0].Body, nullptr, false);
  ASSERT_EQ(1u, changes.size()) << plain.Requests()[0].Body;
  EXPECT_EQ("nas.example.com", changes[0]["record"]);
  // Once: the next run, with nothing changed, sends nothing.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(1, hook.RequestCount());
}

}  // namespace
}  // namespace norwik
