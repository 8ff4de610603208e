// The real program with a SecretId/SecretKey configuration against the fake
// API 3.0, which checks every request's signature; and create_missing with
// both APIs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norwik/testing/fake_api3.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using testing::FakeDnspodApi3Server;
using testing::FakeEchoServer;

class Api3EndToEndTest : public ::testing::Test {
 protected:
  Api3EndToEndTest() {
    env_ = {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0"};
    if (testing::HaveIpv6Loopback()) {
      echo6_ = std::make_unique<FakeEchoServer>(cert_, "2409:8a00::25", 0ms, 0,
                                                testing::kLoopback6);
    }
  }

  // The fake's configuration, `extra` added to [common]; without an IPv6
  // loopback (or `withAaaa`), the A entry alone.
  std::string Config(const std::string& extra, bool withAaaa = true) {
    std::string text = testing::FakeApi3Config(api_.Url(), echo4_.Url() + "/",
                                               echo6_ ? echo6_->Url() + "/" : "https://[::1]:1/");
    if (!echo6_ || !withAaaa) text.erase(text.find("\n[domain<home6>]"));
    text.insert(text.find('\n') + 1, extra);
    return dir_.Write("api3.ini", text);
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
  FakeDnspodApi3Server api_{cert_};
  FakeEchoServer echo4_{cert_, "203.0.113.25"};
  std::unique_ptr<FakeEchoServer> echo6_;
  std::vector<std::string> env_;
};

TEST_F(Api3EndToEndTest, KeepsAAndAaaaRecordsRightWithAKeyPair) {
  static constexpr char kLine4[] = "公网IP：203.0.113.25，域名记录：home.example.com，刷新成功";
  static constexpr char kLine6[] = "公网IP：2409:8a00::25，域名记录：home.example.com，刷新成功";
  const std::string log = Run(
      Config("verbose = true\n"),
      [&](const std::string& text) {
        // Both lines: runs overlap on a slow machine, and either may come first.
        return text.find(kLine4) != std::string::npos &&
               (!echo6_ || text.find(kLine6) != std::string::npos);
      },
      10s);
  EXPECT_EQ("203.0.113.25", api_.Value("example.com", "home")) << log;
  if (echo6_) {
    EXPECT_EQ("2409:8a00::25", api_.Value("example.com", "home", "AAAA")) << log;
  }
  EXPECT_EQ(0, api_.BadSignatures());
  EXPECT_NE(std::string::npos, log.find(kLine4)) << log;
  EXPECT_EQ(std::string::npos, log.find(testing::kFakeSecretKey));
}

TEST_F(Api3EndToEndTest, AWrongKeyOrARateLimitPausesEveryRequest) {
  struct Case {
    const char* what;
    std::string extra;
    std::string scriptedCode;
    std::string reason;
  };
  const Case kCases[] = {
      {"a wrong key", "", "", "DNSPod AuthFailure.SignatureFailure："},
      {"a rate limit", "", "RequestLimitExceeded", "DNSPod RequestLimitExceeded：scripted"},
      {"a locked account", "", "FailedOperation.AccountIsLocked",
       "DNSPod FailedOperation.AccountIsLocked：scripted"},
      {"a refused address", "", "AuthFailure.IpNotInWhitelist",
       "DNSPod AuthFailure.IpNotInWhitelist：scripted"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // One family: two run side by side, and both may have asked before the
    // first refusal comes back.
    std::string config = Config("verbose = true\n", /*withAaaa=*/false);
    if (c.scriptedCode.empty()) {
      std::string text = testing::FakeApi3Config(api_.Url(), echo4_.Url() + "/", "https://[::1]:1/");
      text.erase(text.find("\n[domain<home6>]"));
      text.replace(text.find(testing::kFakeSecretKey), std::strlen(testing::kFakeSecretKey),
                   "wrongKey");
      text.insert(text.find('\n') + 1, "verbose = true\n");
      config = dir_.Write("wrong.ini", text);
    }
    api_.SetError("DescribeRecordList", c.scriptedCode);
    const long before = api_.RequestCount();
    // Runs every second: the first one's refusal pauses the three after it.
    // Timed from the refusal's line, since a slow start (an emulator) may
    // take seconds before it.
    std::optional<std::chrono::steady_clock::time_point> refused;
    const std::string log = Run(
        config,
        [&](const std::string& text) {
          const auto now = std::chrono::steady_clock::now();
          if (!refused && text.find(c.reason) != std::string::npos &&
              text.find("10 秒后重试") != std::string::npos) {
            refused = now;
          }
          return refused && now - *refused >= 3500ms;
        },
        15s);
    EXPECT_EQ(1, api_.RequestCount() - before) << log;
    EXPECT_NE(std::string::npos, log.find(c.reason)) << log;
    EXPECT_NE(std::string::npos, log.find("10 秒后重试")) << log;
    EXPECT_EQ(std::string::npos, log.find("wrongKey")) << log;
    api_.SetError("DescribeRecordList", "");
  }
}

// A record that is not there fails with its reason, or is created with
// create_missing, whichever API is spoken.
TEST_F(Api3EndToEndTest, AMissingRecordFailsOrIsCreatedOnRequest) {
  testing::FakeDnspodServer legacy(cert_, testing::kFakeLoginToken);
  std::string legacyText = testing::FakeConfig(legacy.Url() + "/", echo4_.Url() + "/");
  legacyText.erase(legacyText.find("\n[domain<nas>]"));
  legacyText.replace(legacyText.find("prefix = home"), 13, "prefix = new");
  for (bool create : {false, true}) {
    const std::string extra = std::string("verbose = true\ncreate_missing = ") +
                              (create ? "true" : "false") + "\n";
    for (bool api3 : {true, false}) {
      SCOPED_TRACE(std::string(api3 ? "API 3.0" : "legacy") + (create ? ", created" : ""));
      std::string config;
      if (api3) {
        std::string text = testing::FakeApi3Config(api_.Url(), echo4_.Url() + "/", "x");
        text.erase(text.find("\n[domain<home6>]"));
        text.replace(text.find("prefix = home"), 13, "prefix = new");
        text.insert(text.find('\n') + 1, extra);
        config = dir_.Write("missing3.ini", text);
      } else {
        std::string text = legacyText;
        text.insert(text.find('\n') + 1, extra);
        config = dir_.Write("missing.ini", text);
      }
      auto value = [&] {
        return api3 ? api_.Value("example.com", "new") : legacy.Value("example.com", "new");
      };
      const std::string failed = "公网IP：203.0.113.25，域名记录：new.example.com，刷新失败";
      const std::string reason = api3 ? "ResourceNotFound.NoDataOfRecord" : "DNSPod 10";
      // Each case waits for its own lines: a slow start (an emulator) may
      // take seconds before the first run has said anything.
      const std::string log = Run(
          config,
          [&](const std::string& text) {
            if (create) return value() == "203.0.113.25" && text.find("已创建") != std::string::npos;
            return text.find(failed) != std::string::npos && text.find(reason) != std::string::npos;
          },
          10s);
      if (create) {
        EXPECT_EQ("203.0.113.25", value()) << log;
        EXPECT_NE(std::string::npos,
                  log.find("公网IP：203.0.113.25，域名记录：new.example.com，刷新成功\n"))
            << log;
        EXPECT_NE(std::string::npos, log.find("域名记录：new.example.com，原因：记录不存在，已创建"))
            << log;
      } else {
        EXPECT_EQ("", value()) << log;
        EXPECT_NE(std::string::npos, log.find(failed)) << log;
        EXPECT_NE(std::string::npos, log.find(reason)) << log;
      }
    }
  }
}

}  // namespace
}  // namespace norwik
