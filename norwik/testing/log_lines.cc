#include "norwik/testing/log_lines.h"

#include <re2/re2.h>

namespace norwik::testing {

bool HasTimePrefix(std::string_view line) {
  static const RE2 kPrefix(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  re2::StringPiece rest(line.data(), line.size());
  return RE2::Consume(&rest, kPrefix) && line.size() - rest.size() == kTimePrefixSize;
}

std::string StripTimePrefix(std::string_view line) {
  if (!HasTimePrefix(line)) return "";
  return std::string(line.substr(kTimePrefixSize));
}

std::vector<std::string> Messages(std::string_view log) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t lf; (lf = log.find('\n', start)) != std::string_view::npos; start = lf + 1) {
    out.push_back(StripTimePrefix(log.substr(start, lf - start + 1)));
  }
  return out;
}

}  // namespace norwik::testing
