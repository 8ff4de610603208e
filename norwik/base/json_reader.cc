#include "norwik/base/json_reader.h"

#include <vector>

#include "norwik/base/text.h"

namespace norwik {
namespace {

// Keys longer than this match no member: they are read, not kept.
constexpr size_t kMaxKey = 32;

void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | cp >> 6);
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | cp >> 12);
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | cp >> 18);
    *out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

int JsonMemberIndex(std::string_view key, std::initializer_list<std::string_view> names) {
  int i = 0;
  for (std::string_view name : names) {
    if (name == key) return i;
    ++i;
  }
  i = 0;
  for (std::string_view name : names) {
    if (EqualFoldAscii(name, key)) return i;
    ++i;
  }
  return -1;
}

bool JsonReader::Fail(const std::string& what) {
  if (error_.empty()) error_ = "reply decoding: " + what;
  return false;
}

bool JsonReader::SyntaxError(const char* what) {
  return Fail(std::string(what) + " at byte " + std::to_string(at_));
}

void JsonReader::SkipSpace() {
  while (at_ < in_.size() &&
         (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\r' || in_[at_] == '\n')) {
    ++at_;
  }
}

const char* JsonReader::KindHere() const {
  switch (Peek()) {
    case '{':
      return "an object";
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      return "a number";
  }
}

bool JsonReader::TakeNull() {
  if (in_.substr(at_, 4) != "null") return false;
  at_ += 4;
  return true;
}

bool JsonReader::String(TextSink& sink) {
  if (Peek() != '"') return SyntaxError("expected a string");
  ++at_;
  if (sink.out) sink.out->clear();
  std::string piece;
  while (true) {
    if (at_ >= in_.size()) return SyntaxError("unterminated string");
    const unsigned char c = static_cast<unsigned char>(in_[at_]);
    piece.clear();
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c == '\\') {
      if (!escape(&piece)) return false;
    } else if (c < 0x20) {
      return SyntaxError("control character in a string");
    } else if (c < 0x80) {
      piece = static_cast<char>(c);
      ++at_;
    } else {
      const size_t len = Utf8SequenceLength(in_.substr(at_));
      if (len == 0) return SyntaxError("invalid UTF-8 in a string");
      piece = in_.substr(at_, len);
      at_ += len;
    }
    if (!sink.out || sink.over) continue;
    if (sink.out->size() + piece.size() > sink.cap) {
      sink.over = true;
    } else {
      *sink.out += piece;
    }
  }
}

bool JsonReader::NumberText(std::string* out, size_t cap, bool* over) {
  const size_t from = at_;
  if (!number()) return false;
  *over = at_ - from > cap;
  if (!*over) out->assign(in_.substr(from, at_ - from));
  return true;
}

bool JsonReader::Skip() {
  // One bit a level: true for an array. A reply of 16 MiB of "[" costs
  // 2 MiB, reserved at once so that growing never holds two copies.
  std::vector<bool> open;
  if (Peek() == '[' || Peek() == '{') open.reserve(in_.size() - at_);
  TextSink none;
  do {
    SkipSpace();
    switch (Peek()) {
      case '{':
      case '[': {
        const bool array = Peek() == '[';
        ++at_;
        SkipSpace();
        if (Peek() == (array ? ']' : '}')) {
          ++at_;
          break;
        }
        open.push_back(array);
        if (!array && !key(nullptr)) return false;
        continue;
      }
      case '"':
        if (!String(none)) return false;
        break;
      case 't':
      case 'f':
      case 'n':
        if (!literal()) return false;
        break;
      default:
        if (!number()) return false;
    }
    // After a value: close what ends here, or go on to the next member.
    while (!open.empty()) {
      SkipSpace();
      const bool array = open.back();
      if (Peek() == (array ? ']' : '}')) {
        ++at_;
        open.pop_back();
        continue;
      }
      if (Peek() != ',') return SyntaxError(array ? "expected ',' or ']'" : "expected ',' or '}'");
      ++at_;
      if (!array && !key(nullptr)) return false;
      break;
    }
  } while (!open.empty());
  return true;
}

bool JsonReader::key(std::string* name) {
  SkipSpace();
  std::string kept;
  TextSink sink{name ? &kept : nullptr, kMaxKey};
  if (!String(sink)) return false;
  if (name) *name = sink.over ? "" : kept;
  SkipSpace();
  if (Peek() != ':') return SyntaxError("expected ':'");
  ++at_;
  return true;
}

bool JsonReader::literal() {
  for (std::string_view word : {"true", "false", "null"}) {
    if (in_.substr(at_, word.size()) == word) {
      at_ += word.size();
      return true;
    }
  }
  return SyntaxError("invalid literal");
}

bool JsonReader::digits() {
  const size_t from = at_;
  while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') ++at_;
  return at_ > from;
}

bool JsonReader::number() {
  if (Peek() == '-') ++at_;
  if (Peek() == '0') {
    ++at_;
  } else if (!digits()) {
    return SyntaxError("invalid value");
  }
  if (Peek() == '.') {
    ++at_;
    if (!digits()) return SyntaxError("invalid number");
  }
  if (Peek() == 'e' || Peek() == 'E') {
    ++at_;
    if (Peek() == '+' || Peek() == '-') ++at_;
    if (!digits()) return SyntaxError("invalid number");
  }
  return true;
}

std::optional<uint32_t> JsonReader::hex4() {
  if (at_ + 4 > in_.size()) return std::nullopt;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = in_[at_ + i];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  at_ += 4;
  return v;
}

bool JsonReader::escape(std::string* out) {
  ++at_;
  const char c = Peek();
  ++at_;
  switch (c) {
    case '"':
      *out += '"';
      return true;
    case '\\':
      *out += '\\';
      return true;
    case '/':
      *out += '/';
      return true;
    case 'b':
      *out += '\b';
      return true;
    case 'f':
      *out += '\f';
      return true;
    case 'n':
      *out += '\n';
      return true;
    case 'r':
      *out += '\r';
      return true;
    case 't':
      *out += '\t';
      return true;
    case 'u':
      break;
    default:
      return SyntaxError("invalid escape in a string");
  }
  std::optional<uint32_t> cp = hex4();
  if (!cp) return SyntaxError("invalid \\u escape");
  if (*cp >= 0xDC00 && *cp <= 0xDFFF) return SyntaxError("lone low surrogate");
  if (*cp >= 0xD800 && *cp <= 0xDBFF) {
    if (in_.substr(at_, 2) != "\\u") return SyntaxError("high surrogate without its pair");
    at_ += 2;
    std::optional<uint32_t> low = hex4();
    if (!low || *low < 0xDC00 || *low > 0xDFFF) {
      return SyntaxError("high surrogate without its pair");
    }
    *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  appendUtf8(out, *cp);
  return true;
}

}  // namespace norwik
