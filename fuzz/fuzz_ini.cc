// Any bytes as an INI file: rendering and parsing again gives the same
// sections, keys, orders and values, except in the two cases that the INI
// rules name, which are checked for their exact outcome:
//  1. a value framed by white space outside RE2's "\s" (and with no "\s" at
//     either end) is written bare, so the second parse trims that space and
//     then takes off a pair of like quotes that the trimming laid bare;
//  2. a key starting with "[" whose line, written bare, ends in "]" is read
//     back as a section header.
// The expected second parse is built from the first document and the rendered
// lines with just these two rules.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ini/ini_document.h"
#include "ini/testing/ini_dump.h"
#include "ini/unicode_space.h"

namespace {

using ini::testing::Dump;
using ini::testing::DumpOf;

bool isRe2Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string unquoteOnce(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'' || v.front() == '`') &&
      v.front() == v.back()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

// What the second parse must hold, built section by section from `first`
// and the lines of its rendering, in the same order.
Dump expected(const ini::IniDocument& first, const std::vector<std::string>& lines) {
  Dump out;
  std::map<std::string, size_t> index;
  auto section = [&](const std::string& name) -> size_t {
    auto [it, added] = index.emplace(name, out.size());
    if (added) out.emplace_back(name, std::vector<std::pair<std::string, std::string>>{});
    return it->second;
  };
  size_t current = section("BuiltCommon");
  size_t line = 0;
  for (const std::string& name : first.GetNames("")) {
    if (name != "BuiltCommon") {
      line += line == 0 ? 1 : 2;  // an empty line before every header but a first one
      current = section(name);
    }
    for (const std::string& key : first.GetNameKeys(name, "")) {
      const std::string& rendered = lines.at(line++);
      std::string_view trimmed = ini::TrimSpace(rendered);
      if (key.front() == '[' && trimmed.back() == ']') {  // rule 2
        std::string_view header = ini::TrimSpace(trimmed.substr(1, trimmed.size() - 2));
        if (!header.empty()) current = section(std::string(header));
        continue;
      }
      std::string value = first.GetString(name, key);
      if (!value.empty() && !isRe2Space(value.front()) && !isRe2Space(value.back()) &&
          (ini::LeadingSpaceLength(value) || ini::TrailingSpaceLength(value))) {
        value = unquoteOnce(ini::TrimSpace(value));  // rule 1
      }
      auto& keys = out[current].second;
      bool present = false;
      for (const auto& kv : keys) present = present || kv.first == key;
      if (!present) keys.emplace_back(key, value);
    }
  }
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ini::IniDocument first("BuiltCommon");
  first.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text = first.String();
  ini::IniDocument second("BuiltCommon");
  second.LoadText(text);
  if (DumpOf(second) != expected(first, splitLines(text))) std::abort();
  return 0;
}
