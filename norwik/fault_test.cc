// Faults of the network and of the outside services, each applied to the
// address-echo endpoint and to the API while the real executable runs (with a
// one-second period and the real 10-second exchange limit). For every fault
// the process stays alive, logs exactly what it must (nothing for a failed
// probe, a failure line per entry for an API fault), never shows the token,
// stays small, and puts the records right once the fault clears.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <memory>
#include <thread>

#include "norwik/net/curl_http.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/log_lines.h"
#include "norwik/testing/proc_status.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using testing::FakeDnspodServer;
using testing::FakeEchoServer;
using testing::FakeHttpsServer;

constexpr char kAddress[] = "203.0.113.25";
constexpr long kMaxPeakKiB = 64 * 1024;

// 200 MiB of zeros, gzipped (about 200 KiB).
const std::string& GzipBomb() {
  static const std::string bomb = [] {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    for (int i = 0; i < 200; ++i) {
      z.next_in = reinterpret_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(zeros.size());
      do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        deflate(&z, i == 199 ? Z_FINISH : Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
  }();
  return bomb;
}

enum class Kind { kReply, kRefused, kUnknownCa, kWrongHost };

struct Fault {
  const char* name;
  Kind kind;
  // For kReply: the answer to a faulted request.
  std::function<void(const httplib::Request&, httplib::Response&)> reply;
  bool slow = false;  // takes the whole 10-second limit to show
  // When set: how far the reply may raise the process's peak memory (KiB)
  // over that of a process that has done the same healthy runs.
  long maxRiseKiB = 0;
};

constexpr long kHostileRiseKiB = 20 * 1024;

// A reply of at most the API's body cap: `head`, then `fill` repeated, then `tail`.
std::string FilledBody(const std::string& head, char fill, const std::string& tail) {
  std::string body = head;
  body.append(kMaxApiBody - 64 - head.size() - tail.size(), fill);
  return body + tail;
}

const Fault kFaults[] = {
    {"ConnectionRefused", Kind::kRefused, nullptr},
    {"UnknownCa", Kind::kUnknownCa, nullptr},
    {"WrongHostName", Kind::kWrongHost, nullptr},
    {"ResetMidBody", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       res.set_content_provider(1000, "text/plain",
                                [](size_t, size_t, httplib::DataSink& sink) {
                                  sink.write("{\"status\":{\"code\":\"1\"", 21);
                                  return false;  // drops the connection
                                });
     }},
    {"Stall", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       std::this_thread::sleep_for(11s);
       res.set_content("late", "text/plain");
     },
     true},
    {"Trickle", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       res.set_content_provider(30, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
         std::this_thread::sleep_for(1s);
         return sink.write(" ", 1);
       });
     },
     true},
    {"RedirectLoop", Kind::kReply,
     [](const httplib::Request& req, httplib::Response& res) {
       res.status = 302;
       res.set_header("Location", req.path);
     }},
    {"RedirectWithoutLocation", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) { res.status = 302; }},
    {"HugeBody", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       res.set_content_provider(200u << 20, "text/plain",
                                [](size_t, size_t, httplib::DataSink& sink) {
                                  static const std::string chunk(1 << 16, '1');
                                  return sink.write(chunk.data(), chunk.size());
                                });
     }},
    {"GzipBomb", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       res.set_header("Content-Encoding", "gzip");
       res.set_content(GzipBomb(), "application/octet-stream");
     }},
    {"HtmlError500", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       res.status = 500;
       res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>",
                       "text/html");
     }},
    // 16 MiB of empty records: decoded, five million of them.
    {"EmptyRecords", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       static const std::string body = [] {
         std::string b = R"({"status":{"code":"1"},"records":[{})";
         while (b.size() < kMaxApiBody - 8) b += ",{}";
         return b + "]}";
       }();
       res.set_content(body, "text/html;charset=UTF-8");
     }},
    {"MalformedJson", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       res.set_content("{\"status\":{\"code\":\"1\",", "text/html;charset=UTF-8");
     }},
    // Replies made to cost memory: 3000 records of 5300-byte values, one
    // 16 MiB string, 16 MiB of "[" under a member nobody reads.
    {"LongValues", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       static const std::string body = [] {
         std::string b = R"({"status":{"code":"1"},"records":[)";
         const std::string value(5300, '1');
         for (int i = 0; i < 3000; ++i) {
           b += std::string(i ? "," : "") + R"({"id":"1","name":"other","type":"A","value":")" +
                value + R"("})";
         }
         return b + "]}";
       }();
       res.set_content(body, "text/html;charset=UTF-8");
     },
     false, kHostileRiseKiB},
    {"OneLongString", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       static const std::string body = FilledBody(R"({"status":{"code":"1"},"x":")", 'x', "\"}");
       res.set_content(body, "text/html;charset=UTF-8");
     },
     false, kHostileRiseKiB},
    {"DeepNesting", Kind::kReply,
     [](const httplib::Request&, httplib::Response& res) {
       static const std::string body = FilledBody(R"({"status":{"code":"1"},"x":)", '[', "");
       res.set_content(body, "text/html;charset=UTF-8");
     },
     false, kHostileRiseKiB},
};

enum class Target { kEcho, kApi, kApiDdnsOnly };

struct Case {
  const Fault* fault;
  Target target;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.fault->name; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const char* target = info.param.target == Target::kEcho  ? "Echo"
                       : info.param.target == Target::kApi ? "Api"
                                                           : "ApiDdns";
  return std::string(target) + info.param.fault->name;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Fault& f : kFaults) {
    cases.push_back({&f, Target::kEcho});
    cases.push_back({&f, Target::kApi});
  }
  // A Record.List that succeeds and a Record.Ddns that fails.
  static const Fault kDdnsRefused = {
      "Refused", Kind::kReply, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":{"code":"8","message":"\u8bb0\u5f55ID\u9519\u8bef"}})",
                        "text/html;charset=UTF-8");
      }};
  cases.push_back({&kDdnsRefused, Target::kApiDdnsOnly});
  for (const Fault& f : kFaults) {
    if (std::string_view(f.name) == "HtmlError500") cases.push_back({&f, Target::kApiDdnsOnly});
  }
  return cases;
}

class FaultTest : public ::testing::TestWithParam<Case> {
 protected:
  // Starts the server of `target`, faulted as the case says or healthy.
  void StartServer(Target target, bool faulted) {
    const Fault& f = *GetParam().fault;
    const testing::TestCertificate* cert = &cert_;
    if (faulted && f.kind == Kind::kUnknownCa) cert = &strangerCert_;
    if (faulted && f.kind == Kind::kWrongHost) cert = &wrongHostCert_;
    const bool refused = faulted && f.kind == Kind::kRefused;
    if (target == Target::kEcho) {
      echo_.reset();
      if (!refused) echo_ = std::make_unique<FakeEchoServer>(*cert, kAddress, 0ms, echoPort_);
    } else {
      api_.reset();
      if (!refused) {
        api_ = std::make_unique<FakeDnspodServer>(*cert, testing::kFakeLoginToken, 0ms, apiPort_);
      }
    }
    FakeHttpsServer* server = target == Target::kEcho ? static_cast<FakeHttpsServer*>(echo_.get())
                                                      : api_.get();
    if (faulted && f.kind == Kind::kReply) {
      const bool ddnsOnly = GetParam().target == Target::kApiDdnsOnly;
      server->SetOverride([&f, ddnsOnly](const httplib::Request& req, httplib::Response& res) {
        if (ddnsOnly && req.path != "/Record.Ddns") return false;
        f.reply(req, res);
        return true;
      });
    }
  }

  // The peak memory and the anonymous memory (KiB) of a process whose runs
  // all went well: it published both records and then found them unchanged.
  std::pair<long, long> HealthyMemory() {
    FakeEchoServer echo(cert_, kAddress);
    FakeDnspodServer api(cert_, testing::kFakeLoginToken);
    const std::string config =
        dir_.Write("healthy.ini", testing::FakeConfig(api.Url(), echo.Url()));
    testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                               {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0"});
    EXPECT_TRUE(norwik.WaitForStderr("没有变化", 2, 30s)) << norwik.Stderr();
    return {testing::ProcStatusField(norwik.Pid(), "VmHWM"),
            testing::ProcStatusField(norwik.Pid(), "RssAnon")};
  }

  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate();
  testing::TestCertificate strangerCert_ = testing::MakeTestCertificate();
  testing::TestCertificate wrongHostCert_ = testing::MakeTestCertificate({"wrong.example"});
  int echoPort_ = testing::FreePort();
  int apiPort_ = testing::FreePort();
  std::unique_ptr<FakeEchoServer> echo_;
  std::unique_ptr<FakeDnspodServer> api_;
};

TEST_P(FaultTest, SurvivesStaysQuietAndRecovers) {
  const Case& c = GetParam();
  const Target serverTarget = c.target == Target::kEcho ? Target::kEcho : Target::kApi;
  StartServer(Target::kEcho, serverTarget == Target::kEcho);
  StartServer(Target::kApi, serverTarget == Target::kApi);

  const std::string base = "https://127.0.0.1:";
  const std::string config = dir_.Write(
      "norwik.ini", testing::FakeConfig(base + std::to_string(apiPort_),
                                        base + std::to_string(echoPort_) + "/"));
  testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                             {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0"});
  ASSERT_TRUE(norwik.Started());

  const std::string failedHome = "公网IP：203.0.113.25，域名记录：home.example.com，刷新失败\n";
  const std::string failedNas = "公网IP：203.0.113.25，域名记录：nas.example.com，刷新失败\n";
  const auto window = c.fault->slow ? 13s : 3s;
  if (c.target == Target::kEcho) {
    std::this_thread::sleep_for(window);
    EXPECT_EQ("", norwik.Stderr()) << "a failed probe logs nothing";
    EXPECT_EQ("192.0.2.10", api_->Value("example.com", "home"));
  } else {
    // Generous: the wait ends as soon as the lines are there, and an emulated
    // build decodes a large body slowly.
    ASSERT_TRUE(norwik.WaitForStderr(failedNas, 2, window + 40s)) << norwik.Stderr();
    // Every line so far is a failure line of one of the two entries.
    const std::string log = norwik.Stderr();
    size_t start = 0;
    for (size_t lf; (lf = log.find('\n', start)) != std::string::npos; start = lf + 1) {
      std::string line = log.substr(start, lf - start + 1);
      std::string message = testing::StripTimePrefix(line);
      EXPECT_TRUE(message == failedHome || message == failedNas) << line;
    }
  }
  EXPECT_EQ(-1, norwik.Wait(0ms)) << "norwik ended: " << norwik.Stderr();
  const long peak = testing::ProcStatusField(norwik.Pid(), "VmHWM");
  // Under an emulator the process's peak is mostly the emulator's own.
  const bool measured = testing::RunsNatively();
  std::pair<long, long> healthy{0, 0};
  if (measured) {
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMaxPeakKiB) << "VmHWM in KiB";
    if (c.fault->maxRiseKiB > 0) {
      healthy = HealthyMemory();
      EXPECT_LT(peak - healthy.first, c.fault->maxRiseKiB)
          << "VmHWM " << peak << " KiB against " << healthy.first << " KiB healthy";
    }
  }

  // The fault clears: the next runs put the records right.
  StartServer(serverTarget, false);
  // A run under way at the switch may still fail its first entry: wait for
  // both entries to have succeeded.
  for (const char* record : {"home", "nas"}) {
    const std::string refreshed =
        std::string("公网IP：203.0.113.25，域名记录：") + record + ".example.com，刷新成功\n";
    ASSERT_TRUE(norwik.WaitForStderr(refreshed, 1, 30s)) << norwik.Stderr();
  }
  EXPECT_EQ(kAddress, api_->Value("example.com", "home"));
  EXPECT_EQ(kAddress, api_->Value("example.com", "nas"));
  EXPECT_EQ(-1, norwik.Wait(0ms));
  if (healthy.second > 0) {
    // Nothing of the reply stays once the runs are over.
    const long held = testing::ProcStatusField(norwik.Pid(), "RssAnon");
    EXPECT_LT(held - healthy.second, 2 * 1024)
        << "RssAnon " << held << " KiB against " << healthy.second << " KiB healthy";
  }
  norwik.Terminate();
  for (const std::string& out : {norwik.Stdout(), norwik.Stderr()}) {
    EXPECT_EQ(std::string::npos, out.find("fake-token")) << out;
  }
  std::printf("%s: peak %ld KiB (healthy %ld KiB)\n", CaseName({c, 0}).c_str(), peak,
              healthy.first);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace norwik
