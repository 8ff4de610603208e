// The real executable against the fake echo endpoint and DNSPod API.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "norwik/startup.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/log_lines.h"
#include "norwik/testing/netns.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using testing::FakeDnspodServer;
using testing::FakeEchoServer;

class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() {
    config_ = dir_.Write("norwik.ini", testing::FakeConfig(api_.Url() + "/", echo_.Url() + "/"));
    env_ = {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0"};
  }

  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate();
  FakeDnspodServer api_{cert_, testing::kFakeLoginToken};
  FakeEchoServer echo_{cert_, "203.0.113.25"};
  std::string config_;
  std::vector<std::string> env_;
};

using Lines = std::vector<std::string>;

// unchanged_log over several ticks of the quick schedule: hourly writes the
// first unchanged line and then, within the hour, only after another line;
// never writes none.
TEST_F(EndToEndTest, UnchangedLogKeepsARoutersLogQuiet) {
  struct Case {
    const char* mode;
    size_t wantUnchanged;  // before and after the address changes (always: at least)
  };
  for (const Case& c : {Case{"hourly", 2}, Case{"never", 0}, Case{"ALWAYS", 5}}) {
    SCOPED_TRACE(c.mode);
    std::string text = testing::FakeConfig(api_.Url() + "/", echo_.Url() + "/");
    text.insert(text.find('\n') + 1, std::string("unchanged_log = ") + c.mode + "\n");
    const std::string config = dir_.Write("quiet.ini", text);
    echo_.SetAddress("203.0.113.25");
    testing::Subprocess norwik(
        testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}), env_);
    // Runs 0 to 4 on the first address, then 5 to 8 on another.
    ASSERT_TRUE(norwik.WaitForStderr("刷新", 2, 20s)) << norwik.Stderr();
    std::this_thread::sleep_for(4500ms);
    echo_.SetAddress("198.51.100.3");
    ASSERT_TRUE(norwik.WaitForStderr("198.51.100.3，域名记录：nas", 1, 20s)) << norwik.Stderr();
    std::this_thread::sleep_for(3500ms);
    size_t unchanged = 0;
    for (const std::string& line : testing::Messages(norwik.Stderr())) {
      unchanged += line.find("，没有变化") != std::string::npos;
    }
    if (std::string(c.mode) == "ALWAYS") {
      EXPECT_GE(unchanged, c.wantUnchanged) << norwik.Stderr();
    } else {
      EXPECT_EQ(c.wantUnchanged, unchanged) << norwik.Stderr();
    }
  }
  // Another value is refused at start.
  std::string text = testing::FakeConfig(api_.Url() + "/", echo_.Url() + "/");
  text.insert(text.find('\n') + 1, "unchanged_log = daily\n");
  const std::string bad = dir_.Write("bad.ini", text);
  testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", bad}),
                             env_);
  EXPECT_EQ(1, norwik.Wait(10s));
  EXPECT_EQ("norwik: " + bad + ": unchanged_log = \"daily\": must be always, hourly or never\n",
            norwik.Stderr());
}

// The one test that waits for a real 30-second tick.
TEST_F(EndToEndTest, FirstRunUpdatesRecordsAndTheTickFindsThemUnchanged) {
  testing::Subprocess norwik(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", config_}), env_);
  ASSERT_TRUE(norwik.Started());
  ASSERT_TRUE(norwik.WaitForStderr("\n", 2, 20s)) << norwik.Stderr();
  EXPECT_EQ(Lines({"公网IP：203.0.113.25，域名记录：home.example.com，刷新成功\n",
                   "公网IP：203.0.113.25，域名记录：nas.example.com，刷新成功\n"}),
            testing::Messages(norwik.Stderr()));
  EXPECT_EQ("203.0.113.25", api_.Value("example.com", "home"));
  EXPECT_EQ("203.0.113.25", api_.Value("example.com", "nas"));
  EXPECT_EQ("2001:db8::10", api_.Value("example.com", "home", "AAAA"));

  std::vector<std::string> bodies;
  for (const auto& r : api_.Requests()) bodies.push_back(r.Path + " " + r.Body);
  const std::string common = "domain=example.com&format=json&login_token=12345%2Cfake-token";
  EXPECT_EQ(Lines({"/Record.List " + common + "&record_type=A&sub_domain=home",
                   "/Record.Ddns " + common +
                       "&record_id=1000002&record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&ttl=600&"
                       "value=203.0.113.25",
                   "/Record.List " + common + "&record_type=A&sub_domain=nas",
                   "/Record.Ddns " + common +
                       "&record_id=1000004&record_line=%E9%BB%98%E8%AE%A4&sub_domain=nas&ttl=600&"
                       "value=203.0.113.25"}),
            bodies);

  ASSERT_TRUE(norwik.WaitForStderr("\n", 3, 45s)) << norwik.Stderr();
  EXPECT_EQ("公网IP：203.0.113.25，没有变化\n", testing::Messages(norwik.Stderr()).back());
  EXPECT_EQ(-1, norwik.Wait(0ms)) << "norwik ended by itself";
  EXPECT_EQ(4u, api_.Requests().size());
  EXPECT_EQ(2u, echo_.Requests().size());
  // Two runs, five requests, one connection to each server.
  EXPECT_EQ(1, api_.Connections());
  EXPECT_EQ(1, echo_.Connections());
  EXPECT_EQ(BannerText(), norwik.Stdout());
  norwik.Terminate();
  std::printf("end-to-end: %zu API requests, %zu echo requests, %ld+%ld connections\n",
              api_.Requests().size(), echo_.Requests().size(), api_.Connections(),
              echo_.Connections());
}

// With a one-second period: every change of address is published, a change
// back too, and a failed probe says nothing.
TEST_F(EndToEndTest, KeepsRecordsRightAcrossAddressChanges) {
  testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config_}),
                             env_);
  ASSERT_TRUE(norwik.Started());
  // Each needle names the address, so that a slow first run overlapped by
  // the next tick's run cannot stand in for a later publication.
  auto refreshed = [](const std::string& ip, const std::string& record) {
    return "公网IP：" + ip + "，域名记录：" + record + ".example.com，刷新成功\n";
  };
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("203.0.113.25", "nas"), 1, 20s)) << norwik.Stderr();

  echo_.SetAddress("198.51.100.7");
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("198.51.100.7", "home"), 1, 20s)) << norwik.Stderr();
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("198.51.100.7", "nas"), 1, 20s)) << norwik.Stderr();
  EXPECT_EQ("198.51.100.7", api_.Value("example.com", "home"));
  EXPECT_EQ("198.51.100.7", api_.Value("example.com", "nas"));

  // The echo endpoint sends garbage for a while: silence, records untouched.
  echo_.SetAddress("<html>502</html>");
  std::this_thread::sleep_for(1500ms);  // a run that probed before the switch may still log
  const size_t before = norwik.Stderr().size();
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(before, norwik.Stderr().size()) << norwik.Stderr();

  // Back to the first address: published again, one more line per record.
  auto count = [&](const std::string& needle) {
    const std::string log = norwik.Stderr();
    int n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  };
  const int homeBefore = count(refreshed("203.0.113.25", "home"));
  const int nasBefore = count(refreshed("203.0.113.25", "nas"));
  echo_.SetAddress("203.0.113.25");
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("203.0.113.25", "home"), homeBefore + 1, 20s))
      << norwik.Stderr();
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("203.0.113.25", "nas"), nasBefore + 1, 20s))
      << norwik.Stderr();
  EXPECT_EQ("203.0.113.25", api_.Value("example.com", "home"));
  EXPECT_EQ("203.0.113.25", api_.Value("example.com", "nas"));
  ASSERT_TRUE(norwik.WaitForStderr("203.0.113.25，没有变化", 1, 20s)) << norwik.Stderr();
  for (const std::string& line : testing::Messages(norwik.Stderr())) {
    EXPECT_TRUE(line.starts_with("公网IP：")) << line;
  }
  // Under an emulator a run can outlast the one-second period, and runs
  // that overlap open a connection each: the count holds natively only.
  if (testing::BuildEmulator().empty()) {
    EXPECT_EQ(1, api_.Connections());
  }
}

// The configuration of the fixture with these lines added to [common].
std::string WithCommon(std::string config, const std::string& lines) {
  return config.replace(config.find("[common]\n"), 9, "[common]\n" + lines);
}

// One A and one AAAA entry for the same name, the API over IPv6 loopback.
// Each family's address comes from "localhost", which leads to an echo
// endpoint per family, asked over that family, after a first URL that refuses
// the connection; each family's change is published on its own.
TEST_F(EndToEndTest, KeepsEachFamilysRecordRightOnItsOwn) {
  if (!testing::HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback address (::1) here";
  FakeDnspodServer api6(cert_, testing::kFakeLoginToken, 0ms, 0, testing::kLoopback6);
  FakeEchoServer echo6(cert_, "240e:3b0:1:2::10", 0ms, echo_.Port(), testing::kLoopback6);
  const std::string echo = "https://localhost:" + std::to_string(echo_.Port()) + "/";
  const std::string refused = std::to_string(testing::FreePort());
  const std::string config = dir_.Write(
      "dual.ini", "[common]\nid = 12345\ntoken = fake-token\nverbose = true\napi_url = " +
                      api6.Url() +
                      "\nip_url = https://127.0.0.1:" + refused + "/, " + echo +
                      "\nip6_url = https://[::1]:" + refused + "/, " + echo +
                      "\n\n[domain<v4>]\ndomain = example.com\nprefix = home\n"
                      "\n[domain<v6>]\ndomain = example.com\nprefix = home\ntype = AAAA\n");
  testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                             env_);
  ASSERT_TRUE(norwik.Started());
  auto refreshed = [](const std::string& ip) {
    return "公网IP：" + ip + "，域名记录：home.example.com，刷新成功\n";
  };
  auto requests = [&](const std::string& path) {
    std::vector<std::string> bodies;
    for (const auto& r : api6.Requests()) {
      if (r.Path == path) bodies.push_back(r.Body);
    }
    return bodies;
  };

  // Both are published, past the refusing URLs: in verbose mode, a probe
  // that failed would say so.
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("203.0.113.25"), 1, 20s)) << norwik.Stderr();
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("240e:3b0:1:2::10"), 1, 20s)) << norwik.Stderr();
  EXPECT_EQ("203.0.113.25", api6.Value("example.com", "home"));
  const FakeDnspodServer::Record aaaa = api6.Find("example.com", "home", "AAAA");
  EXPECT_EQ("240e:3b0:1:2::10", aaaa.Value);
  EXPECT_EQ("120", aaaa.Ttl) << "the record's TTL went back to the default";
  const std::string common = "domain=example.com&format=json&login_token=12345%2Cfake-token";
  // (More than one when a slow first run is overlapped by the next.)
  for (const std::string& body : requests("/Record.Modify")) {
    EXPECT_EQ(common + "&record_id=1000003&record_line=%E9%BB%98%E8%AE%A4&record_type=AAAA&"
                       "sub_domain=home&ttl=120&value=240e%3A3b0%3A1%3A2%3A%3A10",
              body);
  }
  ASSERT_TRUE(norwik.WaitForStderr("240e:3b0:1:2::10，没有变化", 1, 20s)) << norwik.Stderr();
  ASSERT_TRUE(norwik.WaitForStderr("203.0.113.25，没有变化", 1, 20s)) << norwik.Stderr();

  // The IPv6 address changes alone: only the AAAA record is changed.
  echo6.SetAddress("240e:3b0:1:2::11");
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("240e:3b0:1:2::11"), 1, 20s)) << norwik.Stderr();
  EXPECT_EQ("240e:3b0:1:2::11", api6.Value("example.com", "home", "AAAA"));
  // Then the IPv4 address alone: only the A record.
  echo_.SetAddress("198.51.100.7");
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("198.51.100.7"), 1, 20s)) << norwik.Stderr();
  EXPECT_EQ("198.51.100.7", api6.Value("example.com", "home"));
  ASSERT_TRUE(norwik.WaitForStderr("198.51.100.7，没有变化", 1, 20s)) << norwik.Stderr();
  norwik.Terminate();

  EXPECT_LE(2u, requests("/Record.Ddns").size());
  EXPECT_LE(2u, requests("/Record.Modify").size());
  for (const std::string& body : requests("/Record.Modify")) {
    EXPECT_NE(std::string::npos, body.find("&ttl=120&")) << body;
  }
  EXPECT_EQ("120", api6.Find("example.com", "home", "AAAA").Ttl);
  // Each echo endpoint was asked over its own family only.
  EXPECT_EQ(0u, api_.Requests().size());
  for (const auto& r : echo_.Requests()) EXPECT_EQ("/", r.Path);
  EXPECT_FALSE(echo_.Requests().empty());
  EXPECT_FALSE(echo6.Requests().empty());
  EXPECT_EQ(std::string::npos, norwik.Stderr().find("刷新失败")) << norwik.Stderr();
  EXPECT_EQ(std::string::npos, norwik.Stderr().find("获取公网IP")) << norwik.Stderr();
}

// verbose = true: a reason line after each failure line, and for a failing
// probe, byte for byte.
TEST_F(EndToEndTest, VerboseLogGivesTheReasons) {
  // A missing record: the zone has no "nas".
  api_.SetZone("example.com", {{"1", "home", "A", "192.0.2.10"}});
  config_ = dir_.Write("norwik.ini", WithCommon(testing::FakeConfig(api_.Url(), echo_.Url() + "/"),
                                                "verbose = true\n"));
  {
    testing::Subprocess norwik(
        testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config_}), env_);
    ASSERT_TRUE(norwik.WaitForStderr("原因", 1, 20s)) << norwik.Stderr();
    ASSERT_TRUE(norwik.WaitForStderr("home.example.com，刷新成功", 1, 20s)) << norwik.Stderr();
    norwik.Terminate();
    // A slow first run may be overlapped by the next tick's, which leaves
    // home (whose request is still out) to it and gets to nas first: find
    // the lines, not the first three.
    const Lines lines = testing::Messages(norwik.Stderr());
    EXPECT_NE(lines.end(),
              std::find(lines.begin(), lines.end(),
                        "公网IP：203.0.113.25，域名记录：home.example.com，刷新成功\n"))
        << norwik.Stderr();
    auto failed = std::find(lines.begin(), lines.end(),
                            "公网IP：203.0.113.25，域名记录：nas.example.com，刷新失败\n");
    ASSERT_TRUE(failed != lines.end() && failed + 1 != lines.end()) << norwik.Stderr();
    EXPECT_EQ("域名记录：nas.example.com，原因：DNSPod 10：No records，1 秒后重试\n", *(failed + 1));
  }

  // A wrong token: every entry fails with the provider's reason, then the
  // account is paused for ten ticks.
  FakeDnspodServer strict(cert_, "12345,another-token");
  const std::string wrongToken = dir_.Write(
      "wrong.ini", WithCommon(testing::FakeConfig(strict.Url(), echo_.Url() + "/"),
                              "verbose = true\n"));
  {
    // Runs 4 s apart, so that a slow first login is not overlapped by the
    // next run's (which would try the other entry before the pause).
    std::vector<std::string> env = env_;
    env.push_back("NORWIK_QUICK_PERIOD_MS=4000");
    testing::Subprocess norwik(
        testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", wrongToken}), env);
    ASSERT_TRUE(norwik.WaitForStderr("原因", 2, 20s)) << norwik.Stderr();
    std::this_thread::sleep_for(9s);  // two paused ticks: nothing more
    norwik.Terminate();
    const std::string reason = "原因：DNSPod 10002：The login token ID is invalid，40 秒后重试\n";
    EXPECT_EQ(Lines({"公网IP：203.0.113.25，域名记录：home.example.com，刷新失败\n",
                     "域名记录：home.example.com，" + reason,
                     "公网IP：203.0.113.25，域名记录：nas.example.com，刷新失败\n",
                     "域名记录：nas.example.com，" + reason}),
              testing::Messages(norwik.Stderr()));
    EXPECT_EQ(1u, strict.Requests().size()) << "one login tried, then none";
  }

  // A TLS failure of the probe: said once, not at every tick.
  testing::TestCertificate stranger = testing::MakeTestCertificate();
  FakeEchoServer untrusted(stranger, "203.0.113.25");
  const std::string tls = dir_.Write(
      "tls.ini",
      WithCommon(testing::FakeConfig(api_.Url(), untrusted.Url() + "/"), "verbose = true\n"));
  {
    testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", tls}),
                               env_);
    ASSERT_TRUE(norwik.WaitForStderr("原因", 1, 20s)) << norwik.Stderr();
    std::this_thread::sleep_for(2500ms);
    norwik.Terminate();
    EXPECT_EQ(Lines({"获取公网IP失败，原因：SSL certificate problem: unable to get local issuer "
                     "certificate\n"}),
              testing::Messages(norwik.Stderr()));
  }
}

// A wrong token with eight entries against a service that blocks logins
// after more than 30 failures in 5 minutes (scaled to the one-second
// period: 10 seconds, a block of 2 minutes): the account is never blocked.
TEST_F(EndToEndTest, WrongTokenNeverGetsTheAccountBlocked) {
  FakeDnspodServer strict(cert_, "12345,another-token");
  strict.SetBanTimes(10s, 120s);
  std::string config = testing::FakeConfig(strict.Url(), echo_.Url() + "/");
  for (int i = 1; i <= 6; ++i) {
    config += "\n[domain<" + std::to_string(i) + ">]\ndomain = example.com\nprefix = h" +
              std::to_string(i) + "\n";
  }
  testing::Subprocess norwik(
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", dir_.Write("eight.ini", config)}),
      env_);
  ASSERT_TRUE(norwik.Started());
  // Tries at ticks 0, 10 and 30 (counted from the tick when the first
  // refusal came back, which a slow start puts later): until the third
  // try's lines, long before a fourth at tick 70.
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        return strict.FailedLogins().size() >= 3 && testing::Messages(norwik.Stderr()).size() > 16;
      },
      60s))
      << norwik.Stderr();
  norwik.Terminate();
  const auto logins = strict.FailedLogins();
  EXPECT_FALSE(strict.EverBanned());
  EXPECT_LE(3u, logins.size());
  for (size_t i = 0; i < logins.size(); ++i) {
    size_t inWindow = 0;
    for (size_t j = i; j < logins.size() && logins[j] - logins[i] <= 10s; ++j) ++inWindow;
    EXPECT_LE(inWindow, 5u) << "failed logins within one window from login " << i;
  }
  // Eight failure lines per try; under an emulator the stop may come while
  // the last try is still writing its lines.
  const long lines = static_cast<long>(testing::Messages(norwik.Stderr()).size());
  EXPECT_LE(lines, static_cast<long>(logins.size()) * 8);
  EXPECT_GT(lines, static_cast<long>(logins.size() - 1) * 8);
}

// Both output streams are pipes whose reader has gone before the first line:
// every write fails, and the process goes on publishing.
TEST_F(EndToEndTest, KeepsPublishingWhenItsOutputPipesAreClosed) {
  testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config_}),
                             env_, /*readersGone=*/true);
  ASSERT_TRUE(norwik.Started());
  auto published = [&](const std::string& ip) {
    for (int i = 0; i < 400; ++i) {
      if (api_.Value("example.com", "home") == ip && api_.Value("example.com", "nas") == ip) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  ASSERT_TRUE(published("203.0.113.25"));
  echo_.SetAddress("198.51.100.7");
  ASSERT_TRUE(published("198.51.100.7"));
  EXPECT_EQ(-1, norwik.Wait(0ms)) << "norwik ended";
}

// An echo endpoint that speaks TLS 1.1 only, and an OpenSSL configuration
// that lowers the system's floor to TLS 1.0: a client that follows the
// system's floor gets the address; norwik refuses the handshake and
// publishes nothing.
TEST_F(EndToEndTest, RefusesTlsBelowOneTwoWhateverTheSystemAllows) {
  const std::string lowered = dir_.Write("openssl.cnf",
                                         "openssl_conf = default_conf\n"
                                         "[default_conf]\nssl_conf = ssl_sect\n"
                                         "[ssl_sect]\nsystem_default = system_default_sect\n"
                                         "[system_default_sect]\nMinProtocol = TLSv1\n"
                                         "CipherString = DEFAULT@SECLEVEL=0\n");
  dir_.Write("ip.txt", "198.51.100.77\n");
  const std::string port = std::to_string(testing::FreePort());
  dir_.Write("key.pem", cert_.KeyPem);
  dir_.Write("cert.pem", cert_.CertPem);
  // s_server -WWW serves files from its working directory.
  testing::Subprocess server(
      "/bin/sh",
      {"sh", "-c",
       "cd '" + dir_.Path() + "' && exec openssl s_server -accept 127.0.0.1:" + port +
           " -cert cert.pem -key key.pem -tls1_1 -WWW"},
      {"OPENSSL_CONF=" + lowered});
  ASSERT_TRUE(server.Started());
  const std::string url = "https://127.0.0.1:" + port + "/ip.txt";
  std::string control;
  for (int i = 0; i < 100 && control.find("198.51.100.77") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    testing::Subprocess curl("/usr/bin/curl",
                             {"curl", "-sS", "--cacert", dir_.Path() + "/ca.pem", url},
                             {"OPENSSL_CONF=" + lowered});
    curl.Wait(10s);
    control = curl.Stdout() + curl.Stderr();
  }
  ASSERT_NE(std::string::npos, control.find("198.51.100.77"))
      << "the system floor was not lowered: " << control;

  const std::string config =
      dir_.Write("tls11.ini", testing::FakeConfig(api_.Url() + "/", url));
  std::vector<std::string> env = env_;
  env.push_back("OPENSSL_CONF=" + lowered);
  testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                             env);
  ASSERT_TRUE(norwik.Started());
  // Runs at 0, 1, 2 and 3 seconds have each tried the echo endpoint.
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ("", norwik.Stderr()) << "a refused probe logs nothing";
  EXPECT_NE("198.51.100.77", api_.Value("example.com", "home"));
  const std::string serverLog = server.Stdout() + server.Stderr();
  EXPECT_NE(std::string::npos, serverLog.find("unsupported protocol")) << serverLog;
  EXPECT_EQ(-1, norwik.Wait(0ms));
}

#if defined(__linux__) && defined(NORWIK_FAMILY_JAIL)
// The address families that the shipped systemd unit leaves to norwik, as
// its RestrictAddressFamilies= line names them.
std::string UnitAddressFamilies() {
  std::ifstream unit(NORWIK_SYSTEMD_UNIT);
  for (std::string line; std::getline(unit, line);) {
    if (line.starts_with("RestrictAddressFamilies=")) return line.substr(line.find('=') + 1);
  }
  return "";
}

// In a network namespace of its own, with a global IPv4 address on
// interface nw0: norwik (ip_interface = nw0, verbose) with socket() limited
// to `families`, until its first record line. What the API then holds for
// home.example.com, a line feed and norwik's log; or "SKIP why".
std::string RunWithInterfaceSource(const std::string& families) {
  constexpr char kSetUp[] =
      "set -e; ip link set lo up\n"
      "ip link add nw0 type dummy 2>/dev/null || ip link add nw0 type veth peer name nw0p\n"
      "ip -4 addr add 11.22.33.44/24 dev nw0; ip link set nw0 up";
  return testing::InNetworkNamespace(kSetUp, [&] {
    testing::TempDir dir;
    testing::TestCertificate cert = testing::MakeTestCertificate();
    FakeDnspodServer api(cert, testing::kFakeLoginToken);
    const std::string config =
        dir.Write("norwik.ini", "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                                    "\nip_interface = nw0\nverbose = true\n\n"
                                    "[domain<home>]\ndomain = example.com\nprefix = home\n");
    testing::Subprocess norwik(NORWIK_FAMILY_JAIL,
                               {"family_jail", families, NORWIK_QUICK_BINARY, "-c", config},
                               {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0"});
    bool logged = false;
    for (int i = 0; i < 200 && !logged && norwik.Wait(0ms) == -1; ++i) {
      const std::string log = norwik.Stderr();
      logged = log.find("，原因：") != std::string::npos || log.find("刷新") != std::string::npos;
      if (!logged) std::this_thread::sleep_for(50ms);
    }
    if (norwik.Wait(0ms) == 77) return "SKIP " + norwik.Stderr();
    return api.Value("example.com", "home") + "\n" + (logged ? "" : "(no line) ") + norwik.Stderr();
  });
}

// The systemd unit's sandbox leaves what an interface source needs: the
// address is read (over netlink) and published.
TEST(SandboxTest, InterfaceSourceWorksUnderTheUnitsAddressFamilies) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  if (!testing::BuildEmulator().empty()) GTEST_SKIP() << "seccomp filters the emulator, not norwik";
  if (std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ip command (iproute2)";
  const std::string families = UnitAddressFamilies();
  ASSERT_FALSE(families.empty()) << "no RestrictAddressFamilies= in " << NORWIK_SYSTEMD_UNIT;

  const std::string allowed = RunWithInterfaceSource(families);
  if (allowed.starts_with("SKIP ")) GTEST_SKIP() << allowed.substr(5);
  EXPECT_TRUE(allowed.starts_with("11.22.33.44\n")) << allowed;
  EXPECT_NE(std::string::npos,
            allowed.find("公网IP：11.22.33.44，域名记录：home.example.com，刷新成功"))
      << allowed;

  // Without netlink, as the unit once was: the interface can't be read.
  std::string withoutNetlink = families;
  if (size_t at = withoutNetlink.find("AF_NETLINK"); at != std::string::npos) {
    withoutNetlink.erase(at, std::strlen("AF_NETLINK"));
  }
  const std::string refused = RunWithInterfaceSource(withoutNetlink);
  EXPECT_TRUE(refused.starts_with("192.0.2.10\n")) << refused;
  EXPECT_NE(std::string::npos, refused.find("Address family not supported")) << refused;
}

// Without netlink, address_events leaves the schedule to do the work, and a
// verbose start says so before the first run.
TEST_F(EndToEndTest, AddressEventsThatCannotBeHadLeaveTheChecksGoing) {
  if (!testing::BuildEmulator().empty()) GTEST_SKIP() << "seccomp filters the emulator, not norwik";
  std::string text = testing::FakeConfig(api_.Url() + "/", echo_.Url() + "/");
  text.insert(text.find('\n') + 1, "address_events = yes\nverbose = true\n");
  const std::string config = dir_.Write("events.ini", text);
  testing::Subprocess norwik(NORWIK_FAMILY_JAIL, {"family_jail", "AF_INET AF_INET6 AF_UNIX",
                                                  NORWIK_QUICK_BINARY, "-c", config},
                             env_);
  for (int i = 0; i < 200 && norwik.Stderr().find("刷新成功") == std::string::npos &&
                  norwik.Wait(0ms) == -1;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  // A 32-bit x86 build, run natively, may reach socket() through
  // socketcall(), which the jail can't filter.
  if (norwik.Wait(0ms) == 77) GTEST_SKIP() << norwik.Stderr();
  const std::string log = norwik.Stderr();
  EXPECT_TRUE(log.starts_with("norwik: " + config + ": address_events: ")) << log;
  EXPECT_NE(std::string::npos, log.find("; the 30-second checks go on\n")) << log;
  EXPECT_NE(std::string::npos, log.find("公网IP：203.0.113.25，域名记录：home.example.com，刷新成功"))
      << log;
}
#endif

}  // namespace
}  // namespace norwik
