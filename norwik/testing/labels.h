// norwik/testing/labels.h
//
// Labels on tests, set beside the tests they label:
//
//   TEST(EventLoopTest, InterleavesTasksByTheirTimers) { ... }
//   NORWIK_TEST_LABEL("concurrent", "EventLoopTest.InterleavesTasksByTheirTimers");
//
// The pattern is a gtest filter pattern ("EventLoopTest.*" labels a suite).
// The test program's main (test_main.cc) runs only the tests of a label when
// given --norwik_label=LABEL; CMake runs it so for each label, and the
// ThreadSanitizer stage selects the "concurrent" one.
#ifndef NORWIK_NORWIK_TESTING_LABELS_H_
#define NORWIK_NORWIK_TESTING_LABELS_H_

#include <string>

namespace norwik::testing {

// Records that the tests matching `pattern` carry `label`; always true.
bool AddLabel(const std::string& label, const std::string& pattern);

// The gtest filter of the tests that carry `label`; "" when none does.
std::string LabelFilter(const std::string& label);

}  // namespace norwik::testing

#define NORWIK_TEST_LABEL_JOIN2(a, b) a##b
#define NORWIK_TEST_LABEL_JOIN(a, b) NORWIK_TEST_LABEL_JOIN2(a, b)
#define NORWIK_TEST_LABEL(label, pattern)                                   \
  [[maybe_unused]] static const bool NORWIK_TEST_LABEL_JOIN(norwikLabel, __LINE__) = \
      ::norwik::testing::AddLabel(label, pattern)

#endif  // NORWIK_NORWIK_TESTING_LABELS_H_
