#include "norwik/providers/alidns/lines.h"

#include <algorithm>
#include <utility>

namespace norwik {
namespace {

// DNSPod's console's names of the lines that AliDNS has too, with AliDNS's
// code: the same network under both names. DNSPod's 境内 is mainland China,
// AliDNS's "internal" (中国地区).
constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"默认", "default"}, {"电信", "telecom"},  {"联通", "unicom"},     {"移动", "mobile"},
    {"教育网", "edu"},   {"境外", "oversea"},  {"境内", "internal"},   {"鹏博士", "drpeng"},
    {"广电网", "btvn"},  {"科技网", "cstnet"}, {"搜索引擎", "search"}, {"百度", "baidu"},
    {"必应", "biying"},  {"有道", "youdao"},
};

// AliDNS's basic lines and its search engines' lines.
constexpr std::string_view kCodes[] = {
    "default",   "telecom", "unicom",       "mobile", "edu",    "drpeng", "btvn",  "cstnet",
    "wexchange", "founder", "topway_video", "wasu",   "ocn",    "cnix",   "bgctv", "aliyun",
    "search",    "oversea", "internal",     "baidu",  "biying", "youdao", "yahoo",
};

// The groups of AliDNS's finer lines, "cn_GROUP_REGION": the three
// carriers' lines by province or area and the region lines of the
// mainland.
constexpr std::string_view kFineGroups[] = {"telecom", "unicom", "mobile", "region"};

// "cn_GROUP_REGION" with REGION in lower-case letters.
bool isFineLine(std::string_view code) {
  if (!code.starts_with("cn_")) return false;
  code.remove_prefix(3);
  for (std::string_view group : kFineGroups) {
    if (!code.starts_with(group) || code.size() <= group.size() + 1 || code[group.size()] != '_') {
      continue;
    }
    const std::string_view region = code.substr(group.size() + 1);
    return std::all_of(region.begin(), region.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  }
  return false;
}

}  // namespace

std::string AliLineNames(std::string_view separator) {
  std::string out;
  for (const auto& [name, code] : kNames) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

std::string AliLineCode(std::string_view line) {
  for (const auto& [name, code] : kNames) {
    if (line == name) return std::string(code);
  }
  if (std::find(std::begin(kCodes), std::end(kCodes), line) != std::end(kCodes) ||
      isFineLine(line)) {
    return std::string(line);
  }
  return "";
}

std::string AliListedLine(std::string_view code, const RecordSpec& entry) {
  if (!code.empty() && !entry.Line.empty() && AliLineCode(entry.Line) == code) return entry.Line;
  if (code == "default") return kDefaultLineName;
  return std::string(code);
}

std::string AliSentLine(std::string_view line) {
  std::string code = AliLineCode(line);
  return code.empty() ? std::string(line) : code;
}

}  // namespace norwik
