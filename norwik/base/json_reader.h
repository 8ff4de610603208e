// norwik/base/json_reader.h
//
// JsonReader: a strict, bounded JSON reader that a decoder pulls through a
// whole body, keeping only the fields it asks for. Pure; knows no reply of
// any API.
#ifndef NORWIK_NORWIK_BASE_JSON_READER_H_
#define NORWIK_NORWIK_BASE_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace norwik {

// The index in `names` of the member `key` names: an exact match, else one
// without regard to ASCII letter case; -1 for none.
int JsonMemberIndex(std::string_view key, std::initializer_list<std::string_view> names);

// Where a string value goes: a field of at most `cap` bytes. What is longer
// is either cut at a character boundary (`cut`: text shown to people) or
// marked as `over`; a null `out` reads the string without keeping it.
struct TextSink {
  std::string* out = nullptr;
  size_t cap = 0;
  bool cut = false;
  bool over = false;
};

// A strict JSON reader over a whole body, pulled by a decoder.
// Strings are checked (escapes, surrogate pairs, UTF-8, no raw control
// characters) and numbers follow the JSON grammar; what no field takes is
// read without being stored, and nesting costs one bit a level.
class JsonReader {
 public:
  explicit JsonReader(std::string_view in) : in_(in) {}

  const std::string& ErrorText() const { return error_; }

  bool Fail(const std::string& what);
  bool SyntaxError(const char* what);

  void SkipSpace();
  bool AtEnd() const { return at_ == in_.size(); }
  char Peek() const { return at_ < in_.size() ? in_[at_] : '\0'; }

  // What kind of value starts here, for error texts: "an object", "a number"...
  const char* KindHere() const;

  // Reads `null` when it stands here.
  bool TakeNull();

  // Reads the string that starts here into `sink`.
  bool String(TextSink& sink);

  // Reads the number that starts here as its text, into `out`, which must
  // take at most `cap` bytes.
  bool NumberText(std::string* out, size_t cap, bool* over);

  // Reads any value that starts here without keeping it.
  bool Skip();

  // Reads an object that starts here, calling `member(key)` with the reader
  // at each member's value; `member` reads the value.
  template <typename Member>
  bool Object(Member member) {
    if (Peek() != '{') return SyntaxError("expected an object");
    ++at_;
    SkipSpace();
    if (Peek() == '}') {
      ++at_;
      return true;
    }
    while (true) {
      std::string name;
      if (!key(&name)) return false;
      SkipSpace();
      if (!member(name)) return false;
      SkipSpace();
      if (Peek() == '}') {
        ++at_;
        return true;
      }
      if (Peek() != ',') return SyntaxError("expected ',' or '}'");
      ++at_;
    }
  }

  // Reads an array that starts here, calling `element()` with the reader at
  // each element.
  template <typename Element>
  bool Array(Element element) {
    if (Peek() != '[') return SyntaxError("expected an array");
    ++at_;
    SkipSpace();
    if (Peek() == ']') {
      ++at_;
      return true;
    }
    while (true) {
      SkipSpace();
      if (!element()) return false;
      SkipSpace();
      if (Peek() == ']') {
        ++at_;
        return true;
      }
      if (Peek() != ',') return SyntaxError("expected ',' or ']'");
      ++at_;
    }
  }

 private:
  // A member's key and the colon after it; the key is kept in `name` when
  // it is short enough to name a member ("" otherwise).
  bool key(std::string* name);
  bool literal();
  bool digits();
  bool number();
  std::optional<uint32_t> hex4();

  // One escape at a backslash, its character appended to `out`.
  bool escape(std::string* out);

  std::string_view in_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_JSON_READER_H_
