// The test program's main: gtest's, plus --norwik_label=LABEL, which runs only
// the tests labelled LABEL (labels.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "norwik/testing/labels.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The messages that tests compare are the English ones, whatever the
  // machine's language; the tests of the Chinese ones set their own.
  ::setenv("LC_ALL", "C", 1);
  constexpr std::string_view kLabelFlag = "--norwik_label=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kLabelFlag)) continue;
    const std::string label(arg.substr(kLabelFlag.size()));
    const std::string filter = norwik::testing::LabelFilter(label);
    if (filter.empty()) {
      std::fprintf(stderr, "no test carries the label %s\n", label.c_str());
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
