#include "norwik/os/notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "norwik/testing/fake_servers.h"
#include "norwik/testing/scoped_env.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;

// A service manager's end: a datagram socket bound to a path or, for a name
// starting with "@", an abstract name.
class NotifyListener {
 public:
  explicit NotifyListener(std::string name) : name_(std::move(name)) {
    fd_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, name_.data(), name_.size());
    if (name_[0] == '@') at.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size() +
                                               (name_[0] == '@' ? 0 : 1));
    EXPECT_EQ(0, ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&at), length)) << name_;
  }
  const std::string& Name() const { return name_; }

  // The next datagram, or "" when none comes within `limit`.
  std::string Receive(std::chrono::milliseconds limit = 2000ms) {
    pollfd p{fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return "";
    char buffer[4096];
    const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  std::string name_;
  Fd fd_;
};

TEST(NotifyTest, SendsOneDatagramToAPathOrAnAbstractName) {
  testing::TempDir dir;
  const std::string abstract = "@norwik-test-" + std::to_string(::getpid());
  for (const std::string& name : {dir.Path() + "/notify", abstract}) {
    SCOPED_TRACE(name);
    NotifyListener manager(name);
    SystemdNotifier notifier(name);
    ASSERT_TRUE(notifier.Enabled());
    notifier.Send("READY=1");
    notifier.Send("STATUS=IPv4 1.2.3.4：1 条记录正确");
    EXPECT_EQ("READY=1", manager.Receive());
    EXPECT_EQ("STATUS=IPv4 1.2.3.4：1 条记录正确", manager.Receive());
  }
  // No manager, or a name that is no socket: nothing happens, and nothing fails.
  SystemdNotifier(dir.Path() + "/absent").Send("READY=1");
  for (const std::string& bad : {std::string(), std::string("relative/path"), std::string("@"),
                                 "/" + std::string(200, 'x')}) {
    EXPECT_FALSE(SystemdNotifier(bad).Enabled()) << bad;
  }
}

TEST(NotifyTest, TakesItsVariablesOutOfTheEnvironment) {
  struct Case {
    const char* usec;
    std::string pid;  // "" unset
    long long wantPingUs;
  };
  const std::string self = std::to_string(::getpid());
  const Case kCases[] = {
      {"200000", "", 100000},  // half the interval
      {"200000", self, 100000},
      {"200000", "1", 0},      // another process's watchdog
      {"0", "", 0},
      {"-5", "", 0},
      {"12abc", "", 0},
      {"", "", 0},
  };
  testing::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.usec) + " " + c.pid);
    testing::ScopedEnv env;
    env.Set("NOTIFY_SOCKET", dir.Path() + "/notify");
    env.Set("WATCHDOG_USEC", c.usec);
    if (c.pid.empty()) {
      env.Unset("WATCHDOG_PID");
    } else {
      env.Set("WATCHDOG_PID", c.pid);
    }
    const SystemdNotifier notifier = SystemdNotifier::FromEnvironment();
    EXPECT_TRUE(notifier.Enabled());
    EXPECT_EQ(c.wantPingUs, notifier.WatchdogPing().count());
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) {
      EXPECT_EQ(nullptr, std::getenv(name)) << name;
    }
  }
}

TEST(NotifyTest, TheRealProgramSaysReadyStatusAndPingsTheWatchdog) {
  testing::TempDir dir;
  testing::TestCertificate cert = testing::MakeTestCertificate();
  testing::FakeDnspodServer api(cert, testing::kFakeLoginToken);
  testing::FakeEchoServer echo(cert, "203.0.113.25");
  const std::string config =
      dir.Write("norwik.ini", testing::FakeConfig(api.Url() + "/", echo.Url() + "/"));
  NotifyListener manager(dir.Path() + "/notify");
  testing::Subprocess norwik(
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
      {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
       "NOTIFY_SOCKET=" + manager.Name(), "WATCHDOG_USEC=400000"});
  ASSERT_TRUE(norwik.Started());

  // Pings are counted for 2.5 s from the ready word, which comes when the
  // first run ends: a slow start (an emulator) takes a while before it.
  int pings = 0;
  int ready = 0;
  std::vector<std::string> statuses;
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> readyAt;
  while (readyAt ? std::chrono::steady_clock::now() - *readyAt < 2500ms
                 : std::chrono::steady_clock::now() - start < 20s) {
    const std::string message = manager.Receive(500ms);
    if (message == "WATCHDOG=1" && readyAt) ++pings;
    if (message == "READY=1") {
      ++ready;
      if (!readyAt) readyAt = std::chrono::steady_clock::now();
      // Ready once the first run has set the records.
      EXPECT_EQ("203.0.113.25", api.Value("example.com", "nas"));
    }
    if (message.starts_with("STATUS=")) statuses.push_back(message);
  }
  norwik.Terminate();
  EXPECT_EQ(1, ready);
  // Every 200 ms for 2.5 s; an emulated build is slower.
  EXPECT_GE(pings, 4);
  EXPECT_LE(pings, 14);
  ASSERT_FALSE(statuses.empty());
  EXPECT_TRUE(statuses.back().starts_with("STATUS=IPv4 203.0.113.25：2 条记录正确；最近检查 "))
      << statuses.back();

  // A configuration with nothing to do ends quietly: no word to the manager.
  while (!manager.Receive(0ms).empty()) {
  }  // what the first program sent before it ended
  const std::string empty = dir.Write("empty.ini", "[common]\nid = 1\ntoken = x\n");
  testing::Subprocess quiet(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", empty}),
                            {"NOTIFY_SOCKET=" + manager.Name(), "WATCHDOG_USEC=400000"});
  ASSERT_TRUE(quiet.Started());
  EXPECT_EQ(0, quiet.Wait(10s));
  EXPECT_EQ("", manager.Receive(300ms));
}

}  // namespace
}  // namespace norwik
