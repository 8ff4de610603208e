// The real program with an AliDNS configuration against the fake AliDNS,
// which checks every request's signature, timestamp and nonce: A and AAAA
// records set or held, a missing record failing or created, a wrong key or
// a rate limit pausing every request, and a redirect never followed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norwik/testing/fake_alidns.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using testing::FakeAliDnsServer;
using testing::FakeEchoServer;

constexpr char kAddress4[] = "203.0.113.25";
constexpr char kAddress6[] = "2409:8a00::25";

class AliDnsEndToEndTest : public ::testing::Test {
 protected:
  AliDnsEndToEndTest() {
    env_ = {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0"};
    if (testing::HaveIpv6Loopback()) {
      echo6_ = std::make_unique<FakeEchoServer>(cert_, kAddress6, 0ms, 0, testing::kLoopback6);
    }
  }

  // The fake's configuration, `extra` added to [common]; without an IPv6
  // loopback (or `withAaaa`), the A entry alone; `edit` changes the text
  // before it is written.
  std::string Config(const std::string& extra, bool withAaaa = true,
                     const std::function<void(std::string&)>& edit = nullptr) {
    std::string text = testing::FakeAliDnsConfig(api_.Url(), echo4_.Url() + "/",
                                                 echo6_ ? echo6_->Url() + "/" : "https://[::1]:1/");
    if (!echo6_ || !withAaaa) text.erase(text.find("\n[domain<home6>]"));
    text.insert(text.find('\n') + 1, extra);
    if (edit) edit(text);
    return dir_.Write("alidns.ini", text);
  }

  // Runs norwik (1 s period) until `done` holds of its log (the API's state
  // goes first: the line follows the reply) or `limit`; its log.
  std::string Run(const std::string& config, const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds limit) {
    return testing::RunUntil(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                             env_, done, limit);
  }

  // The actions the fake was asked for since request number `from`.
  std::vector<std::string> ActionsSince(size_t from) const {
    std::vector<std::string> out;
    const std::vector<testing::FakeHttpsServer::Request> requests = api_.Requests();
    for (size_t i = from; i < requests.size(); ++i) {
      const std::string& body = requests[i].Body;
      const size_t at = body.find("Action=");
      out.push_back(at == std::string::npos ? ""
                                            : body.substr(at + 7, body.find('&', at) - at - 7));
    }
    return out;
  }

  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate();
  FakeAliDnsServer api_{cert_};
  FakeEchoServer echo4_{cert_, kAddress4};
  std::unique_ptr<FakeEchoServer> echo6_;
  std::vector<std::string> env_;
};

TEST_F(AliDnsEndToEndTest, SetsARecordsAndAaaaRecordsAndHoldsThemAfter) {
  const std::string line4 =
      std::string("公网IP：") + kAddress4 + "，域名记录：home.example.com，刷新成功";
  const std::string line6 =
      std::string("公网IP：") + kAddress6 + "，域名记录：home.example.com，刷新成功";
  const std::string log = Run(
      Config("verbose = true\n"),
      [&](const std::string& text) {
        // Both set, then both held on a later run.
        return text.find(line4) != std::string::npos &&
               (!echo6_ || text.find(line6) != std::string::npos) &&
               text.find("，没有变化") != std::string::npos;
      },
      15s);
  EXPECT_EQ(kAddress4, api_.Value("example.com", "home")) << log;
  EXPECT_EQ("192.0.2.11", api_.Value("example.com", "nas")) << "another record untouched";
  if (echo6_) {
    EXPECT_EQ(kAddress6, api_.Value("example.com", "home", "AAAA")) << log;
    EXPECT_NE(std::string::npos, log.find(line6)) << log;
  }
  EXPECT_NE(std::string::npos, log.find(line4)) << log;
  EXPECT_NE(std::string::npos, log.find("，没有变化")) << log;
  // Each record changed once: the later runs found it right.
  const std::vector<std::string> actions = ActionsSince(0);
  EXPECT_EQ(echo6_ ? 2 : 1, std::count(actions.begin(), actions.end(), "UpdateDomainRecord"))
      << log;
  EXPECT_EQ(0, std::count(actions.begin(), actions.end(), "AddDomainRecord")) << log;
  EXPECT_EQ(0, api_.BadSignatures());
  // The record's own TTL went back with the change.
  EXPECT_EQ("600", api_.Find("example.com", "home").Ttl);
  EXPECT_EQ(std::string::npos, log.find(testing::kFakeAccessKeySecret)) << log;
}

TEST_F(AliDnsEndToEndTest, ARecordOnTheEntrysLineIsTheOneSet) {
  api_.SetZone("example.com", {{"1", "home", "A", "192.0.2.10"},
                               {"2", "home", "A", "192.0.2.20", "telecom", "1200"}});
  const std::string config = Config("verbose = true\n", /*withAaaa=*/false,
                                    [](std::string& text) { text += "line = 电信\n"; });
  const std::string line =
      std::string("公网IP：") + kAddress4 + "，域名记录：home.example.com（电信），刷新成功";
  const std::string log = Run(
      config, [&](const std::string& text) { return text.find(line) != std::string::npos; }, 10s);
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  EXPECT_EQ(kAddress4, api_.Find("example.com", "home", "A", "telecom").Value) << log;
  EXPECT_EQ("1200", api_.Find("example.com", "home", "A", "telecom").Ttl) << log;
  EXPECT_EQ("192.0.2.10", api_.Find("example.com", "home", "A", "default").Value) << log;
}

// A record that is not there fails with its reason, or is created with
// create_missing.
TEST_F(AliDnsEndToEndTest, AMissingRecordFailsOrIsCreatedOnRequest) {
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "created" : "not created");
    const std::string config = Config(
        std::string("verbose = true\ncreate_missing = ") + (create ? "true" : "false") + "\n",
        /*withAaaa=*/false,
        [](std::string& text) { text.replace(text.find("prefix = home"), 13, "prefix = new"); });
    const size_t before = api_.Requests().size();
    const std::string failed =
        std::string("公网IP：") + kAddress4 + "，域名记录：new.example.com，刷新失败";
    const std::string created = "域名记录：new.example.com，原因：记录不存在，已创建";
    const std::string reason = "域名记录：new.example.com，原因：record not found";
    // The failure's line and its reason's are written one after the other:
    // waiting for the first alone may read the log between them.
    const std::string log = Run(
        config,
        [&](const std::string& text) {
          if (create) return text.find(created) != std::string::npos;
          return text.find(failed) != std::string::npos && text.find(reason) != std::string::npos;
        },
        10s);
    const std::vector<std::string> actions = ActionsSince(before);
    if (create) {
      EXPECT_EQ(kAddress4, api_.Value("example.com", "new")) << log;
      EXPECT_EQ("default", api_.Find("example.com", "new").Line) << log;
      EXPECT_NE(std::string::npos, log.find(created)) << log;
      EXPECT_EQ(1, std::count(actions.begin(), actions.end(), "AddDomainRecord")) << log;
    } else {
      EXPECT_EQ("", api_.Value("example.com", "new")) << log;
      EXPECT_NE(std::string::npos, log.find(failed)) << log;
      EXPECT_NE(std::string::npos, log.find(reason)) << log;
      EXPECT_EQ(0, std::count(actions.begin(), actions.end(), "AddDomainRecord")) << log;
    }
  }
}

TEST_F(AliDnsEndToEndTest, AWrongKeyOrARateLimitPausesEveryRequest) {
  struct Case {
    const char* what;
    const char* replaced;     // in the file: the fake's id or secret, or ""
    const char* replacement;  // what it becomes
    std::string scriptedCode;
    std::string reason;
  };
  const Case kCases[] = {
      {"a wrong secret", testing::kFakeAccessKeySecret, "wrongSecret", "",
       "AliDNS SignatureDoesNotMatch：Specified signature is not matched"},
      {"an unknown key", testing::kFakeAccessKeyId, "LTAIwrongKeyId", "",
       "AliDNS InvalidAccessKeyId.NotFound：Specified access key is not found."},
      {"a rate limit", "", "", "Throttling.User", "AliDNS Throttling.User：scripted"},
      {"no permission", "", "", "Forbidden.RAM", "AliDNS Forbidden.RAM：scripted"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // One family: two run side by side, and both may have asked before the
    // first refusal comes back.
    const std::string config =
        Config("verbose = true\n", /*withAaaa=*/false, [&](std::string& text) {
          if (*c.replaced)
            text.replace(text.find(c.replaced), std::strlen(c.replaced), c.replacement);
        });
    api_.SetError("DescribeSubDomainRecords", c.scriptedCode);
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
    EXPECT_EQ(std::string::npos, log.find("wrongSecret")) << log;
    EXPECT_EQ(std::string::npos, log.find("LTAIwrongKeyId")) << log;
    api_.SetError("DescribeSubDomainRecords", "");
  }
}

// A 3xx from the API is a failure: the form with the key's id and its
// signature goes nowhere else.
TEST_F(AliDnsEndToEndTest, ARedirectIsNotFollowed) {
  testing::FakePushServer elsewhere(cert_);
  const std::string target = elsewhere.Url() + "/";
  api_.SetOverride([&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", target);
    return true;
  });
  const std::string reason = "域名记录：home.example.com，原因：refused to follow a 307 redirect";
  const std::string log = Run(
      Config("verbose = true\n", /*withAaaa=*/false),
      [&](const std::string& text) { return text.find(reason) != std::string::npos; }, 10s);
  api_.SetOverride(nullptr);
  EXPECT_NE(std::string::npos, log.find(reason)) << log;
  EXPECT_EQ(0, elsewhere.RequestCount()) << log;
  EXPECT_EQ("192.0.2.10", api_.Value("example.com", "home")) << log;
}

}  // namespace
}  // namespace norwik
