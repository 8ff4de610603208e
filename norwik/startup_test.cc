#include "norwik/startup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "norwik/os/harden.h"
#include "norwik/os/self_path.h"
#include "norwik/testing/log_lines.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"

namespace norwik {
namespace {

using Args = std::vector<std::string>;

constexpr char kDefault[] = "/usr/local/bin/norwik.ini";

std::string Usage(const std::string& program) {
  return "Usage of " + program + ":\n  -c string\n    \t (default \"" + kDefault + "\")\n";
}

TEST(StartupTest, ParsesCommandLine) {
  struct Case {
    Args args;
    std::string wantPath;
    std::string wantUsage;
  };
  const Case kCases[] = {
      {{"norwik"}, kDefault, ""},
      {{}, kDefault, ""},
      {{"norwik", "-c", "/etc/x.ini"}, "/etc/x.ini", ""},
      {{"norwik", "-c", "/etc/x.ini", "one", "two"}, "/etc/x.ini", ""},
      {{"norwik", "--c", "a"}, "a", ""},
      {{"norwik", "-c=a"}, "a", ""},
      {{"norwik", "--c=a=b"}, "a=b", ""},
      {{"norwik", "-c="}, "", ""},
      {{"norwik", "-c", "-h"}, "-h", ""},
      {{"norwik", "-c", "a", "-c", "b"}, "b", ""},
      {{"norwik", "word", "-c", "a"}, kDefault, ""},
      {{"norwik", "-", "-c", "a"}, kDefault, ""},
      {{"norwik", "--", "-c", "a"}, kDefault, ""},
      {{"norwik", "-c", "a", "--", "-x"}, "a", ""},
      {{"norwik", "-c"}, kDefault, "flag needs an argument: -c\n" + Usage("norwik")},
      {{"norwik", "--c"}, kDefault, "flag needs an argument: -c\n" + Usage("norwik")},
      {{"norwik", "-h"}, kDefault, Usage("norwik")},
      {{"norwik", "--help"}, kDefault, Usage("norwik")},
      {{"norwik", "-help=x"}, kDefault, Usage("norwik")},
      {{"norwik", "-c", "a", "-h"}, "a", Usage("norwik")},
      {{"./bin/norwik", "-x"}, kDefault,
       "flag provided but not defined: -x\n" + Usage("./bin/norwik")},
      {{"norwik", "--verbose=1"}, kDefault,
       "flag provided but not defined: -verbose\n" + Usage("norwik")},
      {{"norwik", "---c"}, kDefault, "bad flag syntax: ---c\n" + Usage("norwik")},
      {{"norwik", "-=c"}, kDefault, "bad flag syntax: -=c\n" + Usage("norwik")},
      {{"norwik", "--=x"}, kDefault, "bad flag syntax: --=x\n" + Usage("norwik")},
      {{""}, kDefault, ""},
      {{"", "-x"}, kDefault, "flag provided but not defined: -x\n" + Usage("norwik")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLine cmd = ParseCommandLine(c.args, kDefault);
    EXPECT_EQ(c.wantUsage, cmd.Usage);
    if (c.wantUsage.empty()) {
      EXPECT_EQ(c.wantPath, cmd.Path);
    }
  }
}

TEST(StartupTest, QuotesTextLikeAStringLiteral) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case kCases[] = {
      {"/a b/norwik.ini", "\"/a b/norwik.ini\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
      {std::string("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"中文", "\"中文\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"\xC2\x85", "\"\\u0085\""},
      {"\xE4\xB8", "\"\\xe4\\xb8\""},      // cut short
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate
      {"\xC0\xAF", "\"\\xc0\\xaf\""},      // overlong
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, QuoteText(c.in));
  }
}

// No core, no TLS key log: nothing of the token leaves the process that way.
TEST(StartupTest, HardensTheProcess) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("SSLKEYLOGFILE", "/tmp/keys", 1);
    HardenProcess();
    rlimit core{};
    int bad = 0;
    if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) bad |= 1;
    if (std::getenv("SSLKEYLOGFILE")) bad |= 2;
#if defined(__linux__)
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) bad |= 4;
#endif
    ::_exit(bad);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: a core limit left, 2: SSLKEYLOGFILE kept, 4: dumpable";
}

TEST(StartupTest, BannerHasFiveLines) {
  std::vector<std::string> lines;
  std::string banner = BannerText();
  ASSERT_TRUE(banner.ends_with("\n"));
  for (size_t start = 0, lf; (lf = banner.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(banner.substr(start, lf - start));
  }
  ASSERT_EQ(5u, lines.size()) << banner;
  const std::string rule(40, '-');
  // The contacts are the build's settings; a build without them says so.
  const std::string homepage = NORWIK_HOMEPAGE;
  EXPECT_EQ(std::string("Welcome to norwik ") + NORWIK_VERSION + ", a dynamic-DNS updater" +
                (homepage.empty() ? "" : ": " + homepage),
            lines[0]);
  EXPECT_EQ(rule, lines[1]);
  EXPECT_EQ(std::string("QQ群：") + (*NORWIK_CHAT ? NORWIK_CHAT : "无"), lines[2]);
  // An address always, the builder's when the build names none.
  EXPECT_EQ(std::string("电子邮箱：") + NORWIK_EMAIL, lines[3]);
  EXPECT_EQ(rule, lines[4]);
  for (const std::string& line : lines) {
    EXPECT_EQ(std::string::npos, line.find("example.org")) << line;
    EXPECT_EQ(std::string::npos, line.find("000000000")) << line;
  }
}

// The real executable: what goes to which stream, and the exit status.
TEST(StartupProcessTest, CommandLineAtTheProcessLevel) {
  const std::string binary = NORWIK_BINARY;
  const std::string defaultPath = RelativeFile(binary, kConfigFileName);
  const std::string usage = "Usage of " + binary + ":\n  -c string\n    \t (default \"" +
                            defaultPath + "\")\n";
  struct Case {
    Args args;
    int wantStatus;
    std::string wantStderr;
  };
  // Nothing to do ends with status 0, and one line that says why.
  const std::string missingDefault = "norwik: " + defaultPath +
                                     ": does not exist; give the configuration file with -c, for "
                                     "example -c " NORWIK_CONFIG_PATH "\n";
  const Case kCases[] = {
      {{}, 0, missingDefault},
      {{"-c", "/nonexistent/x.ini", "plain", "words"},
       0,
       "norwik: /nonexistent/x.ini: does not exist\n"},
      {{"-c", "/dev/zero"}, 0, "norwik: /dev/zero: not a regular file\n"},  // never read
      {{"-c", "/"}, 0, "norwik: /: is a directory, not a file\n"},
      {{"-c="}, 0, "norwik: : does not exist\n"},
      {{"--c=a=b"}, 0, "norwik: a=b: does not exist\n"},
      {{"-c", "-h"}, 0, "norwik: -h: does not exist\n"},
      {{"first", "-h"}, 0, missingDefault},
      {{"-h"}, 2, usage},
      {{"-c", "x", "-help"}, 2, usage},
      {{"-c"}, 2, "flag needs an argument: -c\n" + usage},
      {{"-v"}, 2, "flag provided but not defined: -v\n" + usage},
      {{"---c=x"}, 2, "bad flag syntax: ---c=x\n" + usage},
  };
  // And a file that is there but gives nothing to do.
  testing::TempDir dir;
  const std::string domain = "\n[domain<home>]\ndomain=a.com\nprefix=home\n";
  const std::string common = dir.Write("common.ini", "[Common]\nid=1\ntoken=t" + domain);
  const std::string token = dir.Write("token.ini", "[common]\nid=1" + domain);
  const std::string misspelt = dir.Write(
      "misspelt.ini", "[common]\nid=1\ntoken=t\n[domain<home>]\ndomian=a.com\nprefix=home\n");
  const std::string fullWidth = dir.Write("full.ini", "[common]\nid：12345\ntoken=t" + domain);
  const std::string loginToken = dir.Write("login.ini", "[common]\nlogin_token=1,t" + domain);
  const std::string above = dir.Write("above.ini", "id=1\ntoken=t\n[common]" + domain);
  const std::string bareDomain =
      dir.Write("bare.ini", "[common]\nid=1\ntoken=t\n[domain]\ndomain=a.com\nprefix=home\n");
  const std::string invalid =
      dir.Write("invalid.ini", "[common]\nid=1\ntoken=t\nverbose=是\nverbos=1" + domain);
  const Case kFileCases[] = {
      {{"-c", common},
       0,
       "norwik: " + common +
           ": no [common] section: [Common] is not it, section names are "
           "case-sensitive\n"},
      {{"-c", token}, 0, "norwik: " + token + ": no token in [common]\n"},
      // The notes that explain the line come first, each once.
      {{"-c", misspelt},
       0,
       "norwik: " + misspelt + ": [domain<home>] domian: unknown key\n" + "norwik: " + misspelt +
           ": no complete [domain<NAME>] section: [domain<home>] has no domain (is \"domian\" "
           "meant?)\n"},
      {{"-c", fullWidth},
       0,
       "norwik: " + fullWidth +
           ": line 2 has a full-width ： (U+FF1A) after \"id\" where \"=\" belongs, so its key "
           "and value run together\n"
           "norwik: " +
           fullWidth + ": no id in [common]\n"},
      {{"-c", loginToken},
       0,
       "norwik: " + loginToken + ": [common] login_token: unknown key\n" + "norwik: " + loginToken +
           ": no id or token in [common]\n"},
      {{"-c", above},
       0,
       "norwik: " + above + ": id: stands before any [section] header, not read\n" +
           "norwik: " + above + ": token: stands before any [section] header, not read\n" +
           "norwik: " + above + ": no id or token in [common]\n"},
      {{"-c", bareDomain},
       0,
       "norwik: " + bareDomain + ": [domain]: unknown section, not read\n" +
           "norwik: " + bareDomain + ": no [domain<NAME>] section with a domain and a prefix\n"},
      {{"-c", invalid},
       1,
       "norwik: " + invalid + ": [common] verbos: unknown key\n" + "norwik: " + invalid +
           ": verbose = \"是\": must be true or false (or yes/no, on/off, 1/0)\n"},
  };
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  cases.insert(cases.end(), std::begin(kFileCases), std::end(kFileCases));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Args argv = {binary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing::Subprocess child(testing::BuiltProgram(binary, argv));
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(c.wantStatus, child.Wait(std::chrono::seconds(20)));
    EXPECT_EQ(BannerText(), child.Stdout());
    EXPECT_EQ(c.wantStderr, child.Stderr());
  }
}

// `command` run with JOURNAL_STREAM naming its standard error, as systemd
// sets it when that is the journal's stream.
testing::Subprocess AsJournalStream(const testing::Command& command) {
  Args argv = {"sh", "-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$@\"", "sh",
               command.Program};
  argv.insert(argv.end(), command.Argv.begin() + 1, command.Argv.end());
  return testing::Subprocess("/bin/sh", argv);
}

// With verbose, what the file holds but norwik does not use is said before
// the first run; on the journal's stream every line carries its priority.
TEST(StartupProcessTest, StartUpNotesAndJournalPriorities) {
  testing::TempDir dir;
  auto config = [&](const char* verbose) {
    return dir.Write(std::string(verbose) + ".ini",
                     std::string("[common]\nid=1\ntoken=t\napi_url=https://127.0.0.1:9\n"
                                 "ip_url=https://127.0.0.1:9/\nverbose=") +
                         verbose +
                         "\n[domain<home>]\ndomain=a.com\nprefix=home\n"
                         "[domain<nas>]\ndomian=a.com\nprefix=nas\n");
  };
  const std::string verbose = config("true");
  const std::string notes = "norwik: " + verbose +
                            ": [domain<nas>] skipped: no domain (is \"domian\" meant?)\n" +
                            "norwik: " + verbose + ": [domain<nas>] domian: unknown key\n";
  const std::string probeFailed = "获取公网IP失败，原因：";

  testing::Subprocess plain(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", verbose}));
  ASSERT_TRUE(plain.WaitForStderr(probeFailed, 1, std::chrono::seconds(20))) << plain.Stderr();
  EXPECT_TRUE(plain.Stderr().starts_with(notes)) << plain.Stderr();
  EXPECT_EQ(3u, testing::Messages(plain.Stderr()).size()) << "two notes and the reason";

  testing::Subprocess journal(
      AsJournalStream(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", verbose})));
  ASSERT_TRUE(journal.WaitForStderr(probeFailed, 1, std::chrono::seconds(20))) << journal.Stderr();
  const std::string log = journal.Stderr();
  EXPECT_TRUE(log.starts_with("<4>norwik: " + verbose +
                              ": [domain<nas>] skipped: no domain (is \"domian\" meant?)\n<4>"))
      << log;
  EXPECT_NE(std::string::npos, log.find("\n<4>20")) << log;  // the probe's reason
  EXPECT_EQ(BannerText(), journal.Stdout());

  // Without verbose, the notes all the same: a misspelt key is said at once.
  const std::string quiet = config("false");
  testing::Subprocess terse(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", quiet}));
  ASSERT_TRUE(terse.WaitForStderr("domian: unknown key\n", 1, std::chrono::seconds(20)))
      << terse.Stderr();
  EXPECT_EQ("norwik: " + quiet + ": [domain<nas>] skipped: no domain (is \"domian\" meant?)\n" +
                "norwik: " + quiet + ": [domain<nas>] domian: unknown key\n",
            terse.Stderr());

  // The quiet exit's line is an error to the journal.
  testing::Subprocess missing(
      AsJournalStream(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", "/nonexistent.ini"})));
  EXPECT_EQ(0, missing.Wait(std::chrono::seconds(20)));
  EXPECT_EQ("<3>norwik: /nonexistent.ini: does not exist\n", missing.Stderr());
}

// Start-up's lines about the file in the environment's language: Chinese
// under a zh locale (installed or not), English under C; the prefix, keys,
// values and the banner as they are.
TEST(StartupProcessTest, SaysItsMessagesInTheEnvironmentsLanguage) {
  testing::TempDir dir;
  const std::string path =
      dir.Write("norwik.ini",
                "[common]\nid=1\ntoken=t\ntokne=x\nverbose=是\n[domain<a>]\ndomain=a.com\n"
                "prefix=home\n");
  const std::string empty = dir.Write("empty.ini", "[common]\nid=1\n");
  struct Case {
    std::vector<std::string> env;
    std::string file;
    int wantStatus;
    std::string wantStderr;
  };
  const std::vector<std::string> zh = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=zh_CN.UTF-8"};
  const std::vector<std::string> c = {"LANGUAGE=zh_CN", "LC_ALL=C", "LANG=zh_CN.UTF-8"};
  const Case kCases[] = {
      {zh, path, 1,
       "norwik: " + path + ": [common] tokne：未知的键\n" + "norwik: " + path +
           ": verbose = \"是\": 必须是 true 或 false（也可写 yes/no、on/off、1/0）\n"},
      {c, path, 1,
       "norwik: " + path + ": [common] tokne: unknown key\n" + "norwik: " + path +
           ": verbose = \"是\": must be true or false (or yes/no, on/off, 1/0)\n"},
      {zh, empty, 0, "norwik: " + empty + ": [common] 中缺少 token\n"},
      {zh, dir.Path() + "/none.ini", 0, "norwik: " + dir.Path() + "/none.ini: 不存在\n"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.file + " " + k.env.back());
    testing::Subprocess child(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", k.file}),
                              k.env);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(k.wantStatus, child.Wait(std::chrono::seconds(20)));
    EXPECT_EQ(k.wantStderr, child.Stderr());
    EXPECT_EQ(BannerText(), child.Stdout());
  }
}

// A file that norwik's user may not read: the line names the user, so that
// the owner knows whom to give it to (a container's uid 10001, say).
TEST(StartupProcessTest, AFileItMayNotReadNamesItsUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run norwik as another user";
  testing::TempDir dir;  // only root may look inside
  const std::string path = dir.Write("norwik.ini", "[common]\nid=1\ntoken=t\n");
  const testing::Command norwik = testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", path});
  Args argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", norwik.Program};
  argv.insert(argv.end(), norwik.Argv.begin() + 1, norwik.Argv.end());
  testing::Subprocess child("/usr/bin/setpriv", argv);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(0, child.Wait(std::chrono::seconds(20)));
  EXPECT_TRUE(child.Stderr().starts_with("norwik: " + path +
                                         ": cannot be read by uid 65534: Permission denied"))
      << child.Stderr();
}

// The banner of the program as built: line 4 carries an e-mail address,
// whatever the build was given.
TEST(StartupProcessTest, BannerLineFourIsAnEmailAddress) {
  testing::Subprocess child(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-h"}));
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(2, child.Wait(std::chrono::seconds(20)));
  std::vector<std::string> lines;
  std::stringstream out(child.Stdout());
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(5u, lines.size()) << child.Stdout();
  const std::string label = "电子邮箱：";
  ASSERT_TRUE(lines[3].starts_with(label)) << lines[3];
  const std::string address = lines[3].substr(label.size());
  const size_t at = address.find('@');
  EXPECT_TRUE(at != std::string::npos && at > 0 && at + 1 < address.size() &&
              address.find_first_of("@ <>", at + 1) == std::string::npos &&
              address.find_first_of(" <>") == std::string::npos)
      << lines[3];
}

// A file that holds a secret and that others may read: one warning line
// before the log, verbose or not, at warning priority; a quiet exit or an
// invalid setting keeps its one line alone.
TEST(StartupProcessTest, AReadableSecretIsSaidBeforeTheLog) {
  testing::TempDir dir;
  const std::string domain = "[domain<home>]\ndomain=a.com\nprefix=home\n";
  auto readable = [&](const std::string& name, const std::string& text) {
    const std::string path = dir.Write(name, text);
    ::chmod(path.c_str(), 0644);
    return path;
  };
  const std::string runs = readable(
      "runs.ini", "[common]\nid=1\ntoken=t\napi_url=https://127.0.0.1:9\n"
                  "ip_url=https://127.0.0.1:9/\n" + domain);
  const std::string warning = "norwik: " + runs +
                              ": readable by others (mode 0644) and holds a secret; chmod 600 " +
                              runs + "\n";
  testing::Subprocess journal(
      AsJournalStream(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", runs})));
  ASSERT_TRUE(journal.WaitForStderr(warning, 1, std::chrono::seconds(20))) << journal.Stderr();
  EXPECT_EQ("<4>" + warning, journal.Stderr());

  const std::string quiet = readable("quiet.ini", "[common]\nid=1\ntoken=t\n");
  const std::string invalid =
      readable("invalid.ini", "[common]\nid=1\ntoken=t\nverbose=maybe\n" + domain);
  for (const std::string& path : {quiet, invalid}) {
    testing::Subprocess child(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", path}));
    EXPECT_EQ(path == quiet ? 0 : 1, child.Wait(std::chrono::seconds(20)));
    const std::string err = child.Stderr();
    EXPECT_TRUE(err.starts_with("norwik: " + path + ": ") && err.find('\n') + 1 == err.size())
        << err;
    EXPECT_EQ(std::string::npos, err.find("readable")) << err;
  }
}

// A configuration that would send the token in clear text: one line naming
// the file, the key and the value, then status 1, after the banner.
TEST(StartupProcessTest, PlainHttpApiUrlEndsWithStatusOne) {
  testing::TempDir dir;
  const std::string path = dir.Write(
      "norwik.ini",
      "[common]\nid=1\ntoken=t\napi_url=http://127.0.0.1:9/\n[domain<1>]\ndomain=a.com\nprefix=www\n");
  testing::Subprocess child(testing::BuiltProgram(NORWIK_BINARY, {"norwik", "-c", path}));
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(1, child.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(BannerText(), child.Stdout());
  EXPECT_EQ("norwik: " + path +
                ": api_url = \"http://127.0.0.1:9/\": the API takes the token, so it must be an "
                "https:// URL\n",
            child.Stderr());
}

}  // namespace
}  // namespace norwik
