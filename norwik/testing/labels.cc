#include "norwik/testing/labels.h"

#include <map>
#include <vector>

namespace norwik::testing {
namespace {

// Filled by static initialisers, before main: a function-local table, so
// that the order of the test files' initialisation does not matter.
std::map<std::string, std::vector<std::string>>& labels() {
  static std::map<std::string, std::vector<std::string>> table;
  return table;
}

}  // namespace

bool AddLabel(const std::string& label, const std::string& pattern) {
  labels()[label].push_back(pattern);
  return true;
}

std::string LabelFilter(const std::string& label) {
  std::string filter;
  for (const std::string& pattern : labels()[label]) {
    filter += (filter.empty() ? "" : ":") + pattern;
  }
  return filter;
}

}  // namespace norwik::testing
