// A stop during start-up, as `docker stop` sends it to a container that has
// just started: the real program, plain and as PID 1 of a PID namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "norwik/startup.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/proc_status.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;

// Where a process's program is, read from /proc; "" once it is gone.
std::string ExeOf(pid_t pid) {
  std::error_code ec;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

class StopEndToEndTest : public ::testing::Test {
 protected:
  StopEndToEndTest() { env_ = {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0"}; }

  // norwik with the fakes' configuration and `more` sections besides.
  testing::Command Norwik(int more) {
    std::string ini = testing::FakeConfig(api_.Url() + "/", echo_.Url() + "/");
    for (int i = 0; i < more; ++i) {
      ini += "\n[domain<" + std::to_string(i) + ">]\ndomain = example.com\nprefix = h" +
             std::to_string(i) + "\n";
    }
    return testing::BuiltProgram(NORWIK_QUICK_BINARY,
                                 {"norwik", "-c", dir_.Write("norwik.ini", ini)});
  }

  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate();
  testing::FakeDnspodServer api_{cert_, testing::kFakeLoginToken};
  testing::FakeEchoServer echo_{cert_, "203.0.113.25"};
  std::vector<std::string> env_;
};

// SIGTERM as soon as the banner is out, and 100 ms after norwik's exec:
// the process ends within a second with status 0, as PID 1 too (which
// takes from outside its namespace only the signals it has a handler for).
TEST_F(StopEndToEndTest, AStopDuringStartUpEndsTheProcess) {
  const std::string bannerLine = BannerText().substr(0, BannerText().find('\n'));
  struct Case {
    const char* name;
    bool pidOne;
    bool atBanner;  // else 100 ms after exec
  };
  const Case kCases[] = {
      {"plain, at the banner", false, true},
      {"plain, 100 ms after exec", false, false},
      {"PID 1, at the banner", true, true},
      {"PID 1, 100 ms after exec", true, false},
  };
  // Near the largest file norwik reads (1 MiB): reading it takes more than
  // a tenth of a second after the banner, so that both stops come in while
  // it is read.
  const testing::Command norwik = Norwik(15000);
  const std::vector<std::string> unshare = testing::AsPidOne(norwik);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.pidOne && ::geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
    testing::Subprocess child(c.pidOne ? testing::Command{"/usr/bin/unshare", unshare} : norwik,
                              env_);
    ASSERT_TRUE(child.Started());
    // The process that is norwik: unshare's child once it has made its exec.
    pid_t target = child.Pid();
    if (c.pidOne) {
      // (unshare's own path, not its process's: read before its exec, that
      // is this test's, which under an emulator is norwik's too.)
      std::error_code ec;
      const std::string unshareExe = std::filesystem::canonical("/usr/bin/unshare", ec).string();
      ASSERT_TRUE(testing::WaitUntil(
          [&] {
            const auto children = testing::ChildrenOf(child.Pid());
            target = children.empty() ? 0 : children.front().first;
            const std::string exe = target > 0 ? ExeOf(target) : "";
            return (!exe.empty() && exe != unshareExe) || child.Wait(0ms) >= 0;
          },
          30s));
      if (child.Wait(0ms) >= 0) GTEST_SKIP() << "no PID namespace here: " << child.Stderr();
    }
    // An emulator may take longer than 100 ms to reach main, before which a
    // stop is the signal's default: under one, both count from the banner.
    const bool emulated = !testing::BuildEmulator().empty();
    if (c.atBanner || emulated) {
      const auto limit = std::chrono::steady_clock::now() + 10s;
      while (child.Stdout().find(bannerLine) == std::string::npos &&
             std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_NE(std::string::npos, child.Stdout().find(bannerLine)) << child.Stderr();
    }
    if (!c.atBanner) std::this_thread::sleep_for(100ms);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(0, ::kill(target, SIGTERM));
    const int status = child.Wait(5s);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(0, status) << child.Stderr();
    // The time holds natively: an emulator or a sanitizer reads the file
    // several times slower.
    if (testing::RunsNatively()) {
      EXPECT_LT(took, 1s) << child.Stderr();
    }
  }
}

// Started with standard input and output closed, norwik gets none of its
// own descriptors as 0 to 2: the banner, written to 1, is no stop, and the
// records are published.
TEST_F(StopEndToEndTest, ClosedStandardStreamsAreNoStop) {
  const testing::Command norwik = Norwik(0);
  std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" <&- >&-", "sh", norwik.Program};
  argv.insert(argv.end(), norwik.Argv.begin() + 1, norwik.Argv.end());
  testing::Subprocess child("/bin/sh", argv, env_);
  ASSERT_TRUE(child.WaitForStderr("nas.example.com，刷新成功", 1, 20s)) << child.Stderr();
  EXPECT_EQ(0, child.Terminate());
}

}  // namespace
}  // namespace norwik
