#include "norwik/os/self_path.h"

#include <gtest/gtest.h>

namespace norwik {
namespace {

TEST(SelfPathTest, RelativeFileSitsBesideTheExecutable) {
  struct Case {
    const char* exe;
    const char* want;
  };
  const Case kCases[] = {
      {"/usr/local/bin/norwik", "/usr/local/bin/norwik.ini"},
      {"/norwik", "/norwik.ini"},
      {"//usr//local/./bin/../sbin/norwik", "/usr/local/sbin/norwik.ini"},
      {"/../../norwik", "/norwik.ini"},
      {"/opt/norwik/", "/opt/norwik/norwik.ini"},
      {"norwik", "./norwik.ini"},
      {"../x/norwik", "../x/norwik.ini"},
      {"", "./norwik.ini"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(c.want, RelativeFile(c.exe, "norwik.ini"));
  }
}

TEST(SelfPathTest, CleansPaths) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case kCases[] = {
      {"", "."},        {"/", "/"},       {"a/b/", "a/b"},   {"a/../..", ".."},
      {"/a/../..", "/"}, {"./a//b/.", "a/b"}, {"a/..", "."}, {"../../a", "../../a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, CleanPath(c.in));
  }
}

TEST(SelfPathTest, ExecutablePathIsThisTestBinary) {
  const Result<std::string>& exe = ExecutablePath();
  ASSERT_FALSE(exe.Err.Failed()) << exe.Err.Text();
  EXPECT_TRUE(exe.Value.ends_with("/norwik_test")) << exe.Value;
  EXPECT_EQ(DirectoryOf(exe.Value) + "/norwik.ini", RelativeFile("norwik.ini"));
}

}  // namespace
}  // namespace norwik
