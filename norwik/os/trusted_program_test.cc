#include "norwik/os/trusted_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "norwik/testing/temp_dir.h"

namespace norwik {
namespace {

constexpr uid_t kNobody = 65534;

class TrustedProgramTest : public ::testing::Test {
 protected:
  // `name` in the test's folder.
  std::string At(const std::string& name) const { return dir_.Path() + "/" + name; }
  void Folder(const std::string& name, mode_t mode) {
    ASSERT_EQ(0, ::mkdir(At(name).c_str(), 0700)) << name;
    ASSERT_EQ(0, ::chmod(At(name).c_str(), mode)) << name;
  }
  void Program(const std::string& name) {
    dir_.Write(name, "#!/bin/sh\n");
    ASSERT_EQ(0, ::chmod(At(name).c_str(), 0755)) << name;
  }
  void Link(const std::string& name, const std::string& target) {
    ASSERT_EQ(0, ::symlink(target.c_str(), At(name).c_str())) << name;
  }

  testing::TempDir dir_;
};

TEST_F(TrustedProgramTest, FollowsThePathLinkByLink) {
  Folder("bin", 0755);
  Folder("lib", 0755);
  Program("bin/prog");
  Link("bin/abs", At("bin/prog"));
  Link("lib/rel", "../bin/prog");
  Link("lib/two", "./rel");  // a link to a link
  Link("lib/up", "../bin");  // a link to a folder
  Link("loop1", "loop2");
  Link("loop2", "loop1");
  Link("dangling", At("bin/none"));
  // The review's chain: a link whose target is a link in a folder that
  // anyone may write.
  Folder("a", 0755);
  Folder("b", 0777);
  Link("b/l2", At("bin/prog"));
  Link("a/hook", At("b/l2"));
  Link("a/relative", "../b/l2");
  Folder("open", 0777);
  Program("open/prog");
  Link("a/planted", At("open/prog"));

  struct Case {
    std::string path;
    std::string want;  // the resolved path, or the error
    bool ok;
  };
  std::vector<Case> cases = {
      {At("bin/prog"), At("bin/prog"), true},
      {At("bin/abs"), At("bin/prog"), true},
      {At("lib/rel"), At("bin/prog"), true},
      {At("lib/two"), At("bin/prog"), true},
      // ".." after a link climbs from its target, as the kernel does.
      {At("lib/up/../bin/prog"), At("bin/prog"), true},
      {At("lib/./up//prog"), At("bin/prog"), true},
      {At("loop1"), At("loop1") + ": Too many levels of symbolic links", false},
      {At("dangling"), kProgramMissing, false},
      {At("bin/prog/"), kProgramMissing, false},
      {At("bin/prog/x"), kProgramMissing, false},
      {At("lib"), kProgramNotRegular, false},
      {At("a/hook"), At("b") + " is writable by group or others (mode 0777)", false},
      {At("a/relative"), At("b") + " is writable by group or others (mode 0777)", false},
      {At("a/planted"), At("open") + " is writable by group or others (mode 0777)", false},
  };
  if (::geteuid() == 0) {
    // Root's and sticky, as /tmp is: it passes, but a link or program in it
    // that someone else owns does not.
    Folder("sticky", 01777);
    Program("sticky/prog");
    Link("sticky/mine", At("sticky/prog"));
    Link("sticky/theirs", At("sticky/prog"));
    ASSERT_EQ(0, ::lchown(At("sticky/theirs").c_str(), kNobody, kNobody));
    Program("sticky/their-prog");
    ASSERT_EQ(0, ::chown(At("sticky/their-prog").c_str(), kNobody, kNobody));
    Link("a/via-theirs", At("sticky/theirs"));
    cases.push_back({At("sticky/mine"), At("sticky/prog"), true});
    cases.push_back({At("a/via-theirs"),
                     At("sticky/theirs") + " is owned by uid 65534, neither root nor uid 0",
                     false});
    cases.push_back({At("sticky/their-prog"),
                     At("sticky/their-prog") + " is owned by uid 65534, neither root nor uid 0",
                     false});
    // A second name there may be anyone's hard link to a program of root's.
    Program("bin/reboot");
    ASSERT_EQ(0, ::link(At("bin/reboot").c_str(), At("sticky/planted").c_str()));
    cases.push_back(
        {At("sticky/planted"),
         At("sticky/planted") + " has 2 hard links and lies in a folder that others may write to",
         false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<std::string> got = CheckTrustedProgram(c.path);
    EXPECT_EQ(c.ok, !got.Err.Failed()) << got.Err.Text();
    EXPECT_EQ(c.want, c.ok ? got.Value : got.Err.Text());
  }
}

}  // namespace
}  // namespace norwik
