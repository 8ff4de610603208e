#include "norwik/base/text.h"

namespace norwik {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kEllipsis[] = "…";

}  // namespace

size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

std::string LogSafeText(std::string_view text, size_t max) {
  std::string out;
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    const size_t len = Utf8SequenceLength(text);
    std::string piece;
    if (len == 0 || (len == 1 && (c < 0x20 || c == 0x7F))) {
      piece = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
      const unsigned char low = static_cast<unsigned char>(text[1]);
      piece = {'\\', 'u', '0', '0', kHex[low >> 4], kHex[low & 0xF]};
    } else {
      piece = text.substr(0, len);
    }
    if (out.size() + piece.size() > max) {
      out += kEllipsis;
      break;
    }
    out += piece;
    text.remove_prefix(len == 0 ? 1 : len);
  }
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string OctalMode(unsigned mode) {
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace norwik
