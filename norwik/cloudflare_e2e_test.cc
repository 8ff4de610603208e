// The real program with an API token against the fake Cloudflare over TLS
// on loopback: A and AAAA records changed with only their content, a record
// that holds left alone, a missing one failing or created, a refused token
// or too many requests pausing every request, and the failures that name
// their cause.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norwik/providers/provider.h"
#include "norwik/testing/fake_cloudflare.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using testing::FakeCloudflareServer;
using testing::FakeEchoServer;
using testing::FakeHttpsServer;

class CloudflareEndToEndTest : public ::testing::Test {
 protected:
  CloudflareEndToEndTest() {
    env_ = {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0"};
    if (testing::HaveIpv6Loopback()) {
      echo6_ =
          std::make_unique<FakeEchoServer>(cert_, "2409:8a00::25", 0ms, 0, testing::kLoopback6);
    }
  }

  // The fake's configuration, `extra` added to [common] and `entries` after
  // it; without an IPv6 loopback (or `withAaaa`), the A entry alone.
  std::string Config(const std::string& extra, bool withAaaa = true,
                     const std::string& entries = "") {
    std::string text = testing::FakeCloudflareConfig(
        api_.ApiUrl(), echo4_.Url() + "/", echo6_ ? echo6_->Url() + "/" : "https://[::1]:1/");
    if (!echo6_ || !withAaaa) text.erase(text.find("\n[domain<home6>]"));
    text.insert(text.find('\n') + 1, extra);
    return dir_.Write("cloudflare.ini", text + entries);
  }

  // Runs norwik (1 s period) until `done` holds of its log (the API's state
  // goes first: the line follows the reply) or `limit`; its log.
  std::string Run(const std::string& config, const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds limit) {
    return testing::RunUntil(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                             env_, done, limit);
  }

  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate();
  FakeCloudflareServer api_{cert_};
  FakeEchoServer echo4_{cert_, "203.0.113.25"};
  std::unique_ptr<FakeEchoServer> echo6_;
  std::vector<std::string> env_;
};

// Both families' records take the address and keep everything else (the
// TTL, proxied, the comment); a record that holds it is only listed. Every
// request carries the token.
TEST_F(CloudflareEndToEndTest, KeepsAAndAaaaRecordsRightWithAToken) {
  static constexpr char kLine4[] = "公网IP：203.0.113.25，域名记录：home.example.com，刷新成功";
  static constexpr char kLine6[] = "公网IP：2409:8a00::25，域名记录：home.example.com，刷新成功";
  std::vector<FakeCloudflareServer::Record> zone = FakeCloudflareServer::ExampleZone();
  zone[2].Content = "203.0.113.25";  // nas holds the address already
  api_.SetZone("example.com", testing::kFakeZoneId, zone);
  const std::string log = Run(
      Config("verbose = true\n", true, "\n[domain<nas>]\ndomain = example.com\nprefix = nas\n"),
      [&](const std::string& text) {
        // Both lines: runs overlap on a slow machine, and either may come first.
        return text.find(kLine4) != std::string::npos &&
               (!echo6_ || text.find(kLine6) != std::string::npos) &&
               text.find("nas.example.com") != std::string::npos;
      },
      10s);
  const FakeCloudflareServer::Record home = api_.Find("home.example.com");
  EXPECT_EQ("203.0.113.25", home.Content) << log;
  EXPECT_EQ(1, home.Ttl);
  EXPECT_TRUE(home.Proxied) << "a change never unproxies";
  EXPECT_EQ("the router", home.Comment);
  if (echo6_) {
    const FakeCloudflareServer::Record home6 = api_.Find("home.example.com", "AAAA");
    EXPECT_EQ("2409:8a00::25", home6.Content) << log;
    EXPECT_EQ(120, home6.Ttl);
  }
  EXPECT_NE(std::string::npos, log.find(kLine4)) << log;
  EXPECT_EQ(std::string::npos, log.find(testing::kFakeCloudflareToken));
  int patches = 0;
  for (const FakeHttpsServer::Request& r : api_.Requests()) {
    SCOPED_TRACE(r.Method + " " + r.Path);
    auto bearer = r.Headers.find("Authorization");
    ASSERT_NE(r.Headers.end(), bearer);
    EXPECT_EQ(std::string("Bearer ") + testing::kFakeCloudflareToken, bearer->second);
    if (r.Method != "PATCH") continue;
    ++patches;
    EXPECT_FALSE(r.Path.ends_with(zone[2].Id)) << "nas holds its address";
  }
  EXPECT_EQ(echo6_ ? 2 : 1, patches) << log;
}

// A record that is not there fails with its reason, or is created with
// create_missing, unproxied and automatic.
TEST_F(CloudflareEndToEndTest, AMissingRecordFailsOrIsCreatedOnRequest) {
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "created" : "not found");
    std::string text = testing::FakeCloudflareConfig(api_.ApiUrl(), echo4_.Url() + "/", "x");
    text.erase(text.find("\n[domain<home6>]"));
    text.replace(text.find("prefix = home"), 13, "prefix = new");
    text.insert(text.find('\n') + 1, std::string("verbose = true\ncreate_missing = ") +
                                         (create ? "true" : "false") + "\n");
    const std::string config = dir_.Write("missing.ini", text);
    const std::string failed = "公网IP：203.0.113.25，域名记录：new.example.com，刷新失败";
    const std::string log = Run(
        config,
        [&](const std::string& said) {
          if (create) {
            return !api_.Find("new.example.com").Id.empty() &&
                   said.find("已创建") != std::string::npos;
          }
          return said.find(failed) != std::string::npos &&
                 said.find(kRecordNotFound) != std::string::npos;
        },
        10s);
    const FakeCloudflareServer::Record made = api_.Find("new.example.com");
    if (create) {
      EXPECT_EQ("203.0.113.25", made.Content) << log;
      EXPECT_EQ(1, made.Ttl);
      EXPECT_FALSE(made.Proxied);
      EXPECT_NE(std::string::npos, log.find("域名记录：new.example.com，原因：记录不存在，已创建"))
          << log;
    } else {
      EXPECT_EQ("", made.Id) << log;
      EXPECT_NE(std::string::npos, log.find(failed)) << log;
      EXPECT_NE(std::string::npos, log.find(kRecordNotFound)) << log;
    }
  }
}

// A refused token or too many requests concern the token: the first
// refusal pauses every request after it.
TEST_F(CloudflareEndToEndTest, ARefusedTokenOrTooManyRequestsPausesEveryRequest) {
  struct Case {
    const char* what;
    bool wrongToken;
    long status;  // scripted for the zone lookup; 0 for none
    int code;
    std::string reason;
  };
  const Case kCases[] = {
      {"a wrong token", true, 0, 0, "Cloudflare 10000：Authentication error"},
      {"too many requests", false, 429, 971, "Cloudflare 971：scripted"},
      {"a token that is not valid", false, 400, 9109, "Cloudflare 9109：scripted"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // One family: two run side by side, and both may have asked before the
    // first refusal comes back.
    std::string text = testing::FakeCloudflareConfig(api_.ApiUrl(), echo4_.Url() + "/", "x");
    text.erase(text.find("\n[domain<home6>]"));
    if (c.wrongToken) {
      text.replace(text.find(testing::kFakeCloudflareToken),
                   std::strlen(testing::kFakeCloudflareToken), "wrongToken_0123456789");
    }
    text.insert(text.find('\n') + 1, "verbose = true\n");
    const std::string config = dir_.Write("refused.ini", text);
    if (c.status) api_.SetError(FakeCloudflareServer::kZones, c.status, c.code);
    const long before = api_.RequestCount();
    // Runs every second: the first one's refusal pauses the three after it.
    // Timed from the refusal's line, since a slow start (an emulator) may
    // take seconds before it.
    std::optional<std::chrono::steady_clock::time_point> refused;
    const std::string log = Run(
        config,
        [&](const std::string& said) {
          const auto now = std::chrono::steady_clock::now();
          if (!refused && said.find(c.reason) != std::string::npos &&
              said.find("10 秒后重试") != std::string::npos) {
            refused = now;
          }
          return refused && now - *refused >= 3500ms;
        },
        15s);
    EXPECT_EQ(1, api_.RequestCount() - before) << log;
    EXPECT_NE(std::string::npos, log.find(c.reason)) << log;
    EXPECT_NE(std::string::npos, log.find("10 秒后重试")) << log;
    EXPECT_EQ(std::string::npos, log.find("wrongToken")) << log;
    api_.SetError(FakeCloudflareServer::kZones, 0);
  }
}

// Failures of one entry say their cause: a redirect that is not followed
// (nothing reaches the other host), a TTL that Cloudflare refuses (on the
// unproxied nas: a proxied record's TTL is never sent), a zone that the
// token can't read.
TEST_F(CloudflareEndToEndTest, AnEntrysFailureSaysItsCause) {
  testing::FakePushServer elsewhere(cert_);
  struct Case {
    const char* what;
    bool redirect;
    std::string domain;
    std::string prefix;
    std::string section;  // more lines of the A entry
    std::string reason;
  };
  const Case kCases[] = {
      {"a redirect", true, "example.com", "home", "",
       "refused to follow a 302 redirect (127.0.0.1)"},
      {"a TTL refused", false, "example.com", "nas", "ttl = 30\n",
       "ttl = 30 is outside what Cloudflare allows for this zone (60 to 86400, or 1 for "
       "automatic; less on Enterprise)"},
      {"a zone the token can't read", false, "example.net", "home", "",
       "no zone example.net that this token can read (does it have Zone Read for it?)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.redirect) {
      api_.SetOverride([&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", elsewhere.Url() + "/collect");
        return true;
      });
    }
    std::string text = testing::FakeCloudflareConfig(api_.ApiUrl(), echo4_.Url() + "/", "x");
    text.erase(text.find("\n[domain<home6>]"));
    text.insert(text.find('\n') + 1, "verbose = true\n");
    text.replace(text.find("domain = example.com"), 20, "domain = " + c.domain);
    text.replace(text.find("prefix = home"), 13, "prefix = " + c.prefix);
    text += c.section;
    const std::string config = dir_.Write("failing.ini", text);
    const std::string log = Run(
        config, [&](const std::string& t) { return t.find(c.reason) != std::string::npos; }, 10s);
    EXPECT_NE(std::string::npos, log.find(c.reason)) << log;
    EXPECT_EQ("192.0.2.10", api_.Find("home.example.com").Content) << log;
    EXPECT_EQ("192.0.2.11", api_.Find("nas.example.com").Content) << log;
    api_.SetOverride(nullptr);
  }
  EXPECT_EQ(0, elsewhere.RequestCount());
}

}  // namespace
}  // namespace norwik
