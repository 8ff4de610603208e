#include "norwik/run/hook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "norwik/os/child.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/log_lines.h"
#include "norwik/testing/proc_status.h"
#include "norwik/testing/scoped_env.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Writes an executable shell script.
std::string Script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.Write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

RecordEvent Event(std::string prefix, bool failed = false) {
  RecordEvent e;
  e.Failed = failed;
  e.Record.Zone = "example.com";
  e.Record.Name = std::move(prefix);
  e.Address = "203.0.113.25";
  return e;
}

TEST(HookTest, EnvironmentHoldsTheEventAndLittleElse) {
  testing::ScopedEnv env;
  env.Set("TZ", "Asia/Shanghai");
  env.Set("LANG", "zh_CN.UTF-8");
  env.Unset("LC_ALL");
  env.Set("HOME", "/root");
  RecordEvent e = Event("home", true);
  e.Record.Type = RecordType::kAaaa;
  e.Address = "240e::1";
  e.Reason = "DNSPod 8：记录不存在，30 秒后重试";
  EXPECT_EQ(Lines({"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                   "TZ=Asia/Shanghai", "LANG=zh_CN.UTF-8", "NORWIK_RESULT=failed",
                   "NORWIK_RECORD=home.example.com", "NORWIK_DOMAIN=example.com",
                   "NORWIK_PREFIX=home", "NORWIK_TYPE=AAAA", "NORWIK_LINE=默认", "NORWIK_TTL=",
                   "NORWIK_ADDRESS=240e::1", "NORWIK_PREVIOUS=",
                   "NORWIK_REASON=DNSPod 8：记录不存在，30 秒后重试"}),
            HookEnvironment(e));
  // A record on a line: the line and the TTL beside the bare name.
  e.Record.Line = "联通";
  e.Ttl = 120;
  const Lines onLine = HookEnvironment(e);
  for (const char* want : {"NORWIK_RECORD=home.example.com", "NORWIK_LINE=联通", "NORWIK_TTL=120"}) {
    EXPECT_NE(onLine.end(), std::find(onLine.begin(), onLine.end(), want)) << want;
  }
}

class HookRunnerTest : public ::testing::Test {
 protected:
  // A runner of `program` on the test's loop, the limit short.
  HookRunner& Runner(const std::string& program, std::chrono::milliseconds limit) {
    runner_.emplace(loop_, log_, program, /*verbose=*/true, limit);
    return *runner_;
  }
  // Runs the loop until every queued program has ended.
  void Drain() { ASSERT_FALSE(loop_.Run().Failed()); }

  testing::TempDir dir_;
  EventLoop loop_;
  Lines lines_;
  Logger log_{[this](std::string_view line) { lines_.emplace_back(testing::StripTimePrefix(line)); },
              [] { return std::chrono::system_clock::now(); }};
  std::optional<HookRunner> runner_;
};

TEST_F(HookRunnerTest, RunsOneAtATimeInOrderWithACleanSlate) {
  const std::string out = dir_.Path() + "/out";
  // Each run notes its event, what it was given, and whether another was
  // running beside it.
  const std::string busy = dir_.Path() + "/busy";
  HookRunner& hook = Runner(Script(
      dir_, "hook",
      "[ -e " + busy + " ] && echo overlap >> " + out + "\n" +
      "touch " + busy + "\n" +
      "echo \"$NORWIK_PREFIX $NORWIK_RESULT args=$# in=$(cat | wc -c) " +
      "fds=$(ls /proc/self/fd | wc -l)\" >> " + out + "\n" +
      "sleep 0.05\nrm " + busy + "\n"),
      10s);
  hook.Push(Event("a"));
  hook.Push(Event("b", true));
  hook.Push(Event("c"));
  Drain();
  // No arguments, nothing on stdin, only 0 to 2 open (and ls's own).
  EXPECT_EQ(
      "a refreshed args=0 in=0 fds=4\nb failed args=0 in=0 fds=4\nc refreshed args=0 in=0 fds=4\n",
      ReadFile(out));
  EXPECT_TRUE(lines_.empty()) << lines_[0];
}

TEST_F(HookRunnerTest, SaysWhatBecameOfAProgramThatDidNotEndWell) {
  struct Case {
    const char* body;
    std::chrono::milliseconds limit;
    std::string want;
  };
  const Case kCases[] = {
      {"exit 3\n", 10s, "on_change：x.example.com，退出状态 3\n"},
      {"kill -9 $$\n", 10s, "on_change：x.example.com，被信号 9 终止\n"},
      {"sleep 30\n", 300ms, "on_change：x.example.com，0 秒后仍未结束，已终止\n"},
      {"exit 0\n", 10s, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    lines_.clear();
    const auto start = std::chrono::steady_clock::now();
    Runner(Script(dir_, "hook", c.body), c.limit).Push(Event("x"));
    Drain();
    EXPECT_EQ(c.want.empty() ? Lines() : Lines({c.want}), lines_);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the limit holds";
  }
  // A program gone since the start.
  lines_.clear();
  Runner(dir_.Path() + "/gone", 10s).Push(Event("x"));
  Drain();
  ASSERT_EQ(1u, lines_.size());
  EXPECT_TRUE(lines_[0].starts_with("on_change：x.example.com，无法启动：")) << lines_[0];
}

TEST_F(HookRunnerTest, AProgramLeftRunningIsKilledWithItsGroupAndTheNextStarts) {
  const std::string out = dir_.Path() + "/out";
  // The first program leaves a grandchild behind; the kill takes the group.
  HookRunner& hook = Runner(
      Script(dir_, "hook", "echo $NORWIK_PREFIX >> " + out + "\n[ $NORWIK_PREFIX = a ] && " +
                               "{ sleep 30 & echo $! > " + dir_.Path() + "/grandchild; wait; }\n"),
      2s);
  hook.Push(Event("a"));
  hook.Push(Event("b"));
  Drain();
  EXPECT_EQ("a\nb\n", ReadFile(out));
  const std::string grandchild = ReadFile(dir_.Path() + "/grandchild");
  ASSERT_FALSE(grandchild.empty());
  // Gone, or a zombie left for whoever inherited it to reap.
  usleep(100 * 1000);
  const std::string stat = ReadFile("/proc/" + std::to_string(std::stoi(grandchild)) + "/stat");
  const size_t state = stat.rfind(')');
  EXPECT_TRUE(stat.empty() || (state != std::string::npos && stat.substr(state + 2, 1) == "Z"))
      << "the grandchild outlived the kill: " << stat;
}

TEST_F(HookRunnerTest, KeepsAtMostSixtyFourWaiting) {
  const std::string out = dir_.Path() + "/out";
  const std::string gate = dir_.Path() + "/gate";
  // The first program holds until every event is in, so a quick machine
  // cannot finish it before the second arrives.
  HookRunner& hook = Runner(Script(dir_, "hook",
                                   "echo $NORWIK_PREFIX >> " + out + "\n" +
                                       "[ $NORWIK_PREFIX = 0 ] && while [ ! -e " + gate +
                                       " ]; do sleep 0.05; done\nexit 0\n"),
                            5000ms);
  for (int i = 0; i < 70; ++i) hook.Push(Event(std::to_string(i)));
  // The first started at once; 69 came after it, of which the oldest 5 went.
  EXPECT_EQ(kMaxPendingHooks, hook.Pending());
  dir_.Write("gate", "");
  Drain();
  std::string want = "0\n";
  for (int i = 6; i < 70; ++i) want += std::to_string(i) + "\n";
  EXPECT_EQ(want, ReadFile(out));
  // Said once, by the first event dropped.
  EXPECT_EQ(Lines({"on_change：1.example.com，等待中的事件超过 64 个，已丢弃最早的 5 个\n"}), lines_);
}

TEST_F(HookRunnerTest, ChecksTheProgramAgainBeforeEveryStart) {
  const std::string out = dir_.Path() + "/out";
  const std::string program = Script(dir_, "hook", "echo $NORWIK_PREFIX >> " + out + "\n");
  // A folder that anyone may write, and a program in it.
  const std::string open = dir_.Path() + "/open";
  ASSERT_EQ(0, ::mkdir(open.c_str(), 0777));
  ASSERT_EQ(0, ::chmod(open.c_str(), 0777));
  const std::string planted = Script(dir_, "open/planted", "echo planted >> " + out + "\n");
  HookRunner& hook = Runner(program, 10s);
  hook.Push(Event("a"));
  Drain();
  // Swapped for a link to a program that others could have written.
  ASSERT_EQ(0, ::unlink(program.c_str()));
  ASSERT_EQ(0, ::symlink(planted.c_str(), program.c_str()));
  hook.Push(Event("b"));
  Drain();
  // Loosened in place.
  ASSERT_EQ(0, ::unlink(program.c_str()));
  Script(dir_, "hook", "echo $NORWIK_PREFIX >> " + out + "\n");
  ASSERT_EQ(0, ::chmod(program.c_str(), 0777));
  hook.Push(Event("c"));
  Drain();
  // Edited by its owner: run as edited.
  ASSERT_EQ(0, ::chmod(program.c_str(), 0755));
  Script(dir_, "hook", "echo edited $NORWIK_PREFIX >> " + out + "\n");
  hook.Push(Event("d"));
  Drain();
  EXPECT_EQ("a\nedited d\n", ReadFile(out));
  EXPECT_EQ(Lines({"on_change：b.example.com，无法启动：" + open +
                       " is writable by group or others (mode 0777)\n",
                   "on_change：c.example.com，无法启动：" + program +
                       " is writable by group or others (mode 0777)\n"}),
            lines_);
}

// The chain of links to the program, folders of each link included, is
// checked before every start, and the program is started by the path the
// check resolved.
TEST_F(HookRunnerTest, ChecksEveryLinkOfThePathBeforeEveryStart) {
  const std::string out = dir_.Path() + "/out";
  const std::string program = Script(dir_, "hook", "echo \"$0 $NORWIK_PREFIX\" >> " + out + "\n");
  Script(dir_, "other", "echo other >> " + out + "\n");  // a stand-in for /sbin/reboot
  // a/hook -> b/l2 -> hook
  const std::string a = dir_.Path() + "/a", b = dir_.Path() + "/b";
  ASSERT_EQ(0, ::mkdir(a.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(b.c_str(), 0755));
  ASSERT_EQ(0, ::symlink(program.c_str(), (b + "/l2").c_str()));
  ASSERT_EQ(0, ::symlink((b + "/l2").c_str(), (a + "/hook").c_str()));
  HookRunner& hook = Runner(a + "/hook", 10s);
  hook.Push(Event("a"));
  Drain();
  // The folder of the link in the middle loosened, and the link re-pointed
  // by whoever may now write there.
  auto repoint = [&] {
    ASSERT_EQ(0, ::unlink((b + "/l2").c_str()));
    ASSERT_EQ(0, ::symlink((dir_.Path() + "/other").c_str(), (b + "/l2").c_str()));
  };
  ASSERT_EQ(0, ::chmod(b.c_str(), 0777));
  repoint();
  hook.Push(Event("b"));
  Drain();
  Lines want = {"on_change：b.example.com，无法启动：" + b +
                " is writable by group or others (mode 0777)\n"};
  if (::geteuid() == 0) {
    // Sticky and root's, as /tmp is, but the link is someone else's, who may
    // replace it.
    ASSERT_EQ(0, ::chmod(b.c_str(), 01777));
    repoint();
    ASSERT_EQ(0, ::lchown((b + "/l2").c_str(), 65534, 65534));
    hook.Push(Event("c"));
    Drain();
    want.push_back("on_change：c.example.com，无法启动：" + b +
                   "/l2 is owned by uid 65534, neither root nor uid 0\n");
  }
  // Started by the path without links.
  EXPECT_EQ(program + " a\n", ReadFile(out));
  EXPECT_EQ(want, lines_);
}

// A parent that ignored SIGCHLD leaves children that vanish unwaited: a
// program that ended at once is not taken for a hung one.
TEST_F(HookRunnerTest, AProgramGoneUnwaitedIsNotKilled) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(0, ::sigaction(SIGCHLD, &ignore, &old));
  const auto start = std::chrono::steady_clock::now();
  Runner(Script(dir_, "hook", "exit 0\n"), 3s).Push(Event("x"));
  Drain();
  const auto took = std::chrono::steady_clock::now() - start;
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_TRUE(lines_.empty()) << lines_[0];
  EXPECT_LT(took, 3s) << "waited out the limit";
}

// As PID 1, every child that ends is reaped, orphans included, while the
// status of a program we started still reaches its own wait.
TEST(ReapChildrenTest, ReapsStraysAndKeepsOurChildsStatus) {
  testing::TempDir dir;
  EventLoop loop;
  bool stop = false;
  loop.Spawn(ReapChildren(loop, &stop));
  const pid_t stray = ::fork();
  if (stray == 0) ::_exit(0);
  ASSERT_GT(stray, 0);
  Result<Child> ours = SpawnChild(Script(dir, "hook", "sleep 0.2; exit 3\n"), {});
  ASSERT_FALSE(ours.Err.Failed()) << ours.Err.Text();
  const ChildEnd end =
      loop.RunUntilDone(WaitChild(loop, ours.Value, EventLoop::Clock::now() + 10s)).Value;
  ASSERT_EQ(ChildEnd::kExited, end.What);
  EXPECT_TRUE(WIFEXITED(end.Status) && WEXITSTATUS(end.Status) == 3) << end.Status;
  int status = 0;
  EXPECT_EQ(-1, ::waitpid(stray, &status, WNOHANG)) << "the stray is still a zombie";
  EXPECT_EQ(ECHILD, errno);
  stop = true;
  ::kill(::getpid(), SIGCHLD);
  EXPECT_FALSE(loop.Run().Failed());
}

// The real program against the fakes, with the quick schedule (a 1 s period,
// programs killed after 3 s).
class HookEndToEndTest : public ::testing::Test {
 protected:
  HookEndToEndTest() {
    env_ = {"SSL_CERT_FILE=" + dir_.Write("ca.pem", cert_.CaPem), "TZ=UTC0",
            "NOTIFY_SOCKET=/nonexistent", "SECRET_OF_THE_PARENT=1"};
  }
  std::string Config(const std::string& program) {
    std::string ini = testing::FakeConfig(api_.Url() + "/", echo_.Url() + "/");
    return dir_.Write("norwik.ini", ini.replace(ini.find("[common]\n"), 9,
                                                "[common]\non_change = " + program +
                                                    "\nverbose = true\n"));
  }

  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate();
  testing::FakeDnspodServer api_{cert_, testing::kFakeLoginToken};
  testing::FakeEchoServer echo_{cert_, "203.0.113.25"};
  std::vector<std::string> env_;
};

TEST_F(HookEndToEndTest, RunsAfterChangesAndFailuresOnlyWithTheEventsVariables) {
  const std::string events = dir_.Path() + "/events";
  const std::string program = Script(
      dir_, "hook", "env | sort | tr '\\n' ' ' >> " + events + "\necho >> " + events + "\n");
  testing::Subprocess norwik(
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", Config(program)}), env_);
  ASSERT_TRUE(norwik.Started());
  auto refreshed = [](const std::string& ip, const std::string& record) {
    return "公网IP：" + ip + "，域名记录：" + record + ".example.com，刷新成功\n";
  };
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("203.0.113.25", "nas"), 1, 20s)) << norwik.Stderr();
  ASSERT_TRUE(norwik.WaitForStderr("没有变化", 2, 20s)) << norwik.Stderr();  // unchanged runs
  echo_.SetAddress("198.51.100.7");
  ASSERT_TRUE(norwik.WaitForStderr(refreshed("198.51.100.7", "nas"), 1, 20s)) << norwik.Stderr();
  // The programs start after the log's lines, one at a time: the last
  // one's turn may come a while after its line.
  testing::WaitUntil(
      [&] {
        const std::string ran = ReadFile(events);
        return std::count(ran.begin(), ran.end(), '\n') >= 4;
      },
      10s);
  norwik.Terminate();

  // One line per program run: its environment, sorted.
  std::vector<std::map<std::string, std::string>> seen;
  std::stringstream in(ReadFile(events));
  for (std::string line; std::getline(in, line);) {
    std::map<std::string, std::string>& vars = seen.emplace_back();
    std::stringstream words(line);
    for (std::string word; words >> word;) {
      const size_t eq = word.find('=');
      vars[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
    }
  }
  ASSERT_EQ(4u, seen.size()) << ReadFile(events);  // two records, two changes; none unchanged
  const std::pair<const char*, const char*> kWant[] = {
      {"home", "203.0.113.25"}, {"nas", "203.0.113.25"}, {"home", "198.51.100.7"},
      {"nas", "198.51.100.7"}};
  for (size_t i = 0; i < seen.size(); ++i) {
    std::map<std::string, std::string>& vars = seen[i];
    SCOPED_TRACE(i);
    EXPECT_EQ("refreshed", vars["NORWIK_RESULT"]);
    EXPECT_EQ(std::string(kWant[i].first) + ".example.com", vars["NORWIK_RECORD"]);
    EXPECT_EQ("example.com", vars["NORWIK_DOMAIN"]);
    EXPECT_EQ(kWant[i].first, vars["NORWIK_PREFIX"]);
    EXPECT_EQ("A", vars["NORWIK_TYPE"]);
    EXPECT_EQ(kWant[i].second, vars["NORWIK_ADDRESS"]);
    EXPECT_EQ("", vars["NORWIK_REASON"]);
    EXPECT_EQ("UTC0", vars["TZ"]);
    EXPECT_EQ("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", vars["PATH"]);
    if (i >= 2) {
      EXPECT_EQ("203.0.113.25", vars["NORWIK_PREVIOUS"]);
    }
    // Nothing of norwik's own environment but TZ, LANG and LC_ALL (the shell
    // adds PWD and the like).
    for (const auto& [name, value] : vars) {
      EXPECT_TRUE(name.starts_with("NORWIK_") || name == "PATH" || name == "TZ" ||
                  name == "LANG" || name == "LC_ALL" || name == "PWD" || name == "SHLVL" ||
                  name == "OLDPWD" || name == "_")
          << name;
      EXPECT_EQ(std::string::npos, value.find("fake-token")) << name;
    }
  }
}

TEST_F(HookEndToEndTest, AProgramThatHangsHoldsNoPublicationBack) {
  const std::string program = Script(dir_, "hook", "exec sleep 600\n");
  testing::Subprocess norwik(
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", Config(program)}), env_);
  ASSERT_TRUE(norwik.Started());
  ASSERT_TRUE(norwik.WaitForStderr("203.0.113.25，域名记录：nas", 1, 20s)) << norwik.Stderr();
  // The hanging program of the first record: the next change is published at
  // the next tick all the same, long before the program is killed.
  echo_.SetAddress("198.51.100.7");
  const auto changed = std::chrono::steady_clock::now();
  ASSERT_TRUE(norwik.WaitForStderr("198.51.100.7，域名记录：nas", 1, 20s)) << norwik.Stderr();
  const auto took = std::chrono::steady_clock::now() - changed;
  ASSERT_TRUE(norwik.WaitForStderr("3 秒后仍未结束，已终止", 1, 10s)) << norwik.Stderr();
  const std::string log = norwik.Stderr();
  EXPECT_LT(log.find("198.51.100.7，域名记录：nas"), log.find("3 秒后仍未结束，已终止")) << log;
  if (testing::RunsNatively()) {
    EXPECT_LT(took, 2500ms);
  }
  norwik.Terminate();
}

// A parent that ignores SIGCHLD and execs norwik hands the setting down:
// programs that end at once must not look hung all the same.
TEST_F(HookEndToEndTest, AnIgnoredSigchldFromTheParentChangesNothing) {
  const std::string ran = dir_.Path() + "/ran";
  const std::string program = Script(dir_, "hook", "echo x >> " + ran + "\nexit 0\n");
  const testing::Command norwik =
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", Config(program)});
  // bash hands an ignored signal down through exec (dash does not).
  std::vector<std::string> argv = {"bash", "-c", "trap '' CHLD; exec \"$@\"", "bash",
                                   norwik.Program};
  argv.insert(argv.end(), norwik.Argv.begin() + 1, norwik.Argv.end());
  testing::Subprocess child("/bin/bash", argv, env_);
  ASSERT_TRUE(child.WaitForStderr("nas.example.com，刷新成功", 1, 20s)) << child.Stderr();
  // Past the quick build's 3-second limit of the first program.
  std::this_thread::sleep_for(3500ms);
  child.Terminate();
  EXPECT_EQ("x\nx\n", ReadFile(ran));
  EXPECT_EQ(std::string::npos, child.Stderr().find("on_change：")) << child.Stderr();
}

// As PID 1 of a PID namespace (a container's place), norwik inherits the
// orphans of its on_change program and reaps them.
TEST_F(HookEndToEndTest, AsPidOneReapsTheProgramsOrphans) {
  if (::geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
  const std::string program = Script(dir_, "hook", "sleep 0.1 &\nexit 0\n");
  const testing::Command norwik =
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", Config(program)});
  testing::Subprocess unshare("/usr/bin/unshare", testing::AsPidOne(norwik), env_);
  if (!unshare.WaitForStderr("nas.example.com，刷新成功", 1, 20s)) {
    if (unshare.Wait(0ms) >= 0) GTEST_SKIP() << "no PID namespace here: " << unshare.Stderr();
    FAIL() << unshare.Stderr();
  }
  echo_.SetAddress("198.51.100.7");
  ASSERT_TRUE(unshare.WaitForStderr("198.51.100.7，域名记录：nas", 1, 20s)) << unshare.Stderr();
  std::this_thread::sleep_for(1500ms);  // every sleep has ended
  const std::vector<std::pair<pid_t, char>> first = testing::ChildrenOf(unshare.Pid());
  ASSERT_EQ(1u, first.size()) << "unshare's one child: the namespace's PID 1";
  int zombies = 0;
  for (const auto& [pid, state] : testing::ChildrenOf(first[0].first)) zombies += state == 'Z';
  // unshare waits out signals for its child; PID 1 takes only SIGKILL from
  // outside its namespace's handlers.
  ::kill(first[0].first, SIGKILL);
  unshare.Wait(10s);
  EXPECT_EQ(0, zombies);
  EXPECT_EQ(std::string::npos, unshare.Stderr().find("on_change：")) << unshare.Stderr();
}

// SIGTERM and SIGINT end norwik within a second with status 0, as PID 1 of
// a PID namespace too (which gets no default action for them), the
// on_change program under way killed with its group.
TEST_F(HookEndToEndTest, StopsOnSigtermWithinASecond) {
  const std::string program = Script(dir_, "hook", "sleep 30\n");
  const testing::Command norwik =
      testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", Config(program)});
  // Signals the process that `pid` names and times how long it takes to end.
  auto stopTime = [](testing::Subprocess& waited, pid_t pid, int sig) {
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, sig);
    const int status = waited.Wait(5s);
    const auto took = std::chrono::steady_clock::now() - start;
    return std::make_pair(status, took);
  };
  {
    testing::Subprocess plain(norwik.Program, norwik.Argv, env_);
    ASSERT_TRUE(plain.WaitForStderr("nas.example.com，刷新成功", 1, 20s)) << plain.Stderr();
    std::this_thread::sleep_for(200ms);  // the program is under way
    const auto [status, took] = stopTime(plain, plain.Pid(), SIGINT);
    EXPECT_EQ(0, status) << plain.Stderr();
    if (testing::RunsNatively()) {
      EXPECT_LT(took, 1s);
    }
  }
  if (::geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
  echo_.SetAddress("198.51.100.7");  // a change again, for the program to run
  testing::Subprocess unshare("/usr/bin/unshare", testing::AsPidOne(norwik), env_);
  if (!unshare.WaitForStderr("nas.example.com，刷新成功", 1, 20s)) {
    if (unshare.Wait(0ms) >= 0) GTEST_SKIP() << "no PID namespace here: " << unshare.Stderr();
    FAIL() << unshare.Stderr();
  }
  std::this_thread::sleep_for(200ms);
  const std::vector<std::pair<pid_t, char>> children = testing::ChildrenOf(unshare.Pid());
  ASSERT_EQ(1u, children.size()) << "unshare's one child: the namespace's PID 1";
  const pid_t init = children[0].first;
  ASSERT_FALSE(testing::ChildrenOf(init).empty()) << "the on_change program runs";
  const auto [status, took] = stopTime(unshare, init, SIGTERM);
  EXPECT_EQ(0, status) << unshare.Stderr();
  if (testing::RunsNatively()) {
    EXPECT_LT(took, 1s);
  }
}

TEST_F(HookEndToEndTest, AProgramThatCannotRunIsRefusedAtStart) {
  const std::string plain = dir_.Write("plain", "#!/bin/sh\n");  // not executable
  ASSERT_EQ(0, ::mkdir((dir_.Path() + "/shared").c_str(), 0700));
  // a/hook -> b/l2 -> fine, b open to all: whoever may write there could
  // re-point l2.
  const std::string fine = Script(dir_, "fine", "");
  const std::string a = dir_.Path() + "/a", b = dir_.Path() + "/b";
  ASSERT_EQ(0, ::mkdir(a.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(b.c_str(), 0755));
  ASSERT_EQ(0, ::symlink(fine.c_str(), (b + "/l2").c_str()));
  ASSERT_EQ(0, ::symlink((b + "/l2").c_str(), (a + "/hook").c_str()));
  ASSERT_EQ(0, ::chmod(b.c_str(), 0777));
  struct Case {
    std::string value;
    std::string why;
  };
  const Case kCases[] = {
      {"hook.sh", "must be the absolute path of a program"},
      {plain, "is not executable"},
      {dir_.Path(), "is not a regular file"},
      {dir_.Path() + "/absent", "does not exist"},
      {Script(dir_, "loose", ""), dir_.Path() + "/loose is writable by group or others (mode 0775)"},
      {Script(dir_, "shared/hook", ""),
       dir_.Path() + "/shared is writable by group or others (mode 0777)"},
      {a + "/hook", b + " is writable by group or others (mode 0777)"},
  };
  ::chmod((dir_.Path() + "/loose").c_str(), 0775);
  ::chmod((dir_.Path() + "/shared").c_str(), 0777);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    const std::string config = Config(c.value);
    testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                               env_);
    ASSERT_TRUE(norwik.Started());
    EXPECT_EQ(1, norwik.Wait(10s));
    EXPECT_EQ("norwik: " + config + ": on_change = \"" + c.value + "\": " + c.why + "\n",
              norwik.Stderr());
    EXPECT_EQ(0u, api_.Requests().size());
  }
}

}  // namespace
}  // namespace norwik
