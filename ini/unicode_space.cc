#include "ini/unicode_space.h"

#include <array>

namespace ini {
namespace {

// The UTF-8 encodings of the white-space characters above U+007F. A valid
// encoding cannot be a suffix of a longer valid sequence nor absorb a byte
// before it (lead and continuation bytes differ), so matching these byte
// strings at either end is the same as decoding the first or last character.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

size_t LeadingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(static_cast<unsigned char>(text.front()))) return 1;
  for (std::string_view s : kWideSpaces) {
    if (text.starts_with(s)) return s.size();
  }
  return text.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

size_t TrailingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(static_cast<unsigned char>(text.back()))) return 1;
  for (std::string_view s : kWideSpaces) {
    if (text.ends_with(s)) return s.size();
  }
  return text.ends_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

std::string_view TrimSpace(std::string_view text) {
  while (size_t n = LeadingSpaceLength(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

}  // namespace ini
