// norwik/testing/log_lines.h
//
// Reading the log in tests: the messages without the "YYYY/MM/DD HH:MM:SS "
// time prefix that the logger puts before each.
#ifndef NORWIK_NORWIK_TESTING_LOG_LINES_H_
#define NORWIK_NORWIK_TESTING_LOG_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace norwik::testing {

// The length of the logger's time prefix.
inline constexpr size_t kTimePrefixSize = std::string_view("YYYY/MM/DD HH:MM:SS ").size();

// Whether `line` starts with a well-formed time prefix.
bool HasTimePrefix(std::string_view line);

// `line` without its time prefix ("" when it has none).
std::string StripTimePrefix(std::string_view line);

// Each whole line of `log` (line feed kept) without its time prefix.
std::vector<std::string> Messages(std::string_view log);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_LOG_LINES_H_
