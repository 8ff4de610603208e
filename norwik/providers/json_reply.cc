#include "norwik/providers/json_reply.h"

#include <initializer_list>
#include <optional>

#include "norwik/base/text.h"

namespace norwik {
namespace {

// Keys longer than this match no member: they are read, not kept.
constexpr size_t kMaxKey = 32;

// The index in `names` of the member `key` names: an exact match, else one
// without regard to ASCII letter case; -1 for none.
int memberIndex(std::string_view key, std::initializer_list<std::string_view> names) {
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

// Where a string value goes: a field of at most `cap` bytes. What is longer
// is either cut at a character boundary (`cut`: text shown to people) or
// marked as `over`; a null `out` reads the string without keeping it.
struct TextSink {
  std::string* out = nullptr;
  size_t cap = 0;
  bool cut = false;
  bool over = false;
};

// A strict JSON reader over the whole body, pulled by the decoders below.
// Strings are checked (escapes, surrogate pairs, UTF-8, no raw control
// characters) and numbers follow the JSON grammar; what no field takes is
// read without being stored, and nesting costs one bit a level.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  const std::string& ErrorText() const { return error_; }

  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = "reply decoding: " + what;
    return false;
  }
  bool SyntaxError(const char* what) {
    return Fail(std::string(what) + " at byte " + std::to_string(at_));
  }

  void SkipSpace() {
    while (at_ < in_.size() &&
           (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\r' || in_[at_] == '\n')) {
      ++at_;
    }
  }
  bool AtEnd() const { return at_ == in_.size(); }
  char Peek() const { return at_ < in_.size() ? in_[at_] : '\0'; }

  // What kind of value starts here, for error texts: "an object", "a number"...
  const char* KindHere() const {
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

  // Reads `null` when it stands here.
  bool TakeNull() {
    if (in_.substr(at_, 4) != "null") return false;
    at_ += 4;
    return true;
  }

  // Reads the string that starts here into `sink`.
  bool String(TextSink& sink) {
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

  // Reads the number that starts here as its text, into `out`, which must
  // take at most `cap` bytes.
  bool NumberText(std::string* out, size_t cap, bool* over) {
    const size_t from = at_;
    if (!number()) return false;
    *over = at_ - from > cap;
    if (!*over) out->assign(in_.substr(from, at_ - from));
    return true;
  }

  // Reads any value that starts here without keeping it.
  bool Skip() {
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
        if (Peek() != ',')
          return SyntaxError(array ? "expected ',' or ']'" : "expected ',' or '}'");
        ++at_;
        if (!array && !key(nullptr)) return false;
        break;
      }
    } while (!open.empty());
    return true;
  }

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
  bool key(std::string* name) {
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

  bool literal() {
    for (std::string_view word : {"true", "false", "null"}) {
      if (in_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return true;
      }
    }
    return SyntaxError("invalid literal");
  }

  bool digits() {
    const size_t from = at_;
    while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') ++at_;
    return at_ > from;
  }

  bool number() {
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

  std::optional<uint32_t> hex4() {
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

  // One escape at a backslash, its character appended to `out`.
  bool escape(std::string* out) {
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

  std::string_view in_;
  size_t at_ = 0;
  std::string error_;
};

// The field of one member: a string (or null, which empties it) of at most
// `cap` bytes. A value of another type fails, unless `loose`: then it
// empties the field and is skipped.
struct Field {
  std::string_view name;
  std::string* text;
  size_t cap;
  bool cut = false;  // a longer text is cut rather than refused
  bool loose = false;
};

// Reads a text field's value; `over` is set for a text longer than the cap
// that is not cut.
bool readText(Reader& r, const Field& f, bool* over) {
  if (r.Peek() == '"') {
    TextSink sink{f.text, f.cap, f.cut};
    if (!r.String(sink)) return false;
    *over = sink.over && !f.cut;
    return true;
  }
  if (r.TakeNull()) {
    f.text->clear();
    return true;
  }
  if (f.loose) {
    f.text->clear();
    return r.Skip();
  }
  return r.Fail("\"" + std::string(f.name) + "\" must be a string or null, not " + r.KindHere());
}

std::string tooLong(const Field& f) {
  return "\"" + std::string(f.name) + "\" longer than " + std::to_string(f.cap) + " bytes";
}

// Reads a text field and refuses one over its cap at once.
bool readCappedText(Reader& r, const Field& f) {
  bool over = false;
  if (!readText(r, f, &over)) return false;
  return !over || r.Fail(tooLong(f));
}

// Reads an object member's value (or null, which empties `object`),
// handing each member to `member`.
template <typename T, typename Member>
bool readObject(Reader& r, std::string_view name, T* object, Member member) {
  *object = T{};
  if (r.TakeNull()) return true;
  if (r.Peek() != '{') {
    return r.Fail("\"" + std::string(name) + "\" must be an object or null, not " + r.KindHere());
  }
  return r.Object(member);
}

// The fields of a status object; `strictMessage` false: a message that is
// not a string is left empty.
template <typename Status>
bool readStatus(Reader& r, Status* status, std::string* createdAt, bool strictMessage) {
  return readObject(r, "status", status, [&](const std::string& key) {
    switch (memberIndex(key, {"code", "message", "created_at"})) {
      case 0:
        return readCappedText(r, {"code", &status->Code, kMaxCodeBytes});
      case 1: {
        bool over = false;
        return readText(r, {"message", &status->Message, kMaxMessageBytes, true, !strictMessage},
                        &over);
      }
      case 2:
        if (createdAt) {
          bool over = false;
          return readText(r, {"created_at", createdAt, kMaxMessageBytes, true}, &over);
        }
        [[fallthrough]];
      default:
        return r.Skip();
    }
  });
}

// The member names of a record, in the order id, ttl, value, name, line,
// type, and whether ids and TTLs may be JSON numbers (API 3.0 writes them so).
struct RecordShape {
  std::string_view list;  // the array's name, for error texts
  std::string_view names[6];
  bool numbers;
};
constexpr RecordShape kLegacyRecord{"records", {"id", "ttl", "value", "name", "line", "type"},
                                    false};
constexpr RecordShape kApi3Record{
    "RecordList", {"RecordId", "TTL", "Value", "Name", "Line", "Type"}, true};

// A field of API 3.0 that is a number (ids, TTLs) or, leniently, a string.
bool readNumberOrText(Reader& r, const Field& f, bool* over) {
  const char c = r.Peek();
  if (c == '-' || (c >= '0' && c <= '9')) return r.NumberText(f.text, f.cap, over);
  return readText(r, f, over);
}

// One element of a record list: an object or null (an empty record). It is
// kept when it matches `keep` (or always without one); a kept record with a
// field over its cap fails the decoding.
bool readRecord(Reader& r, const RecordShape& shape, const RecordKey* keep,
                std::vector<RecordInfo>* records) {
  RecordInfo record;
  std::optional<std::string> overflow;
  if (!r.TakeNull()) {
    if (r.Peek() != '{') {
      return r.Fail("\"" + std::string(shape.list) + "\" must be an object or null, not " +
                    r.KindHere());
    }
    const bool ok = r.Object([&](const std::string& key) {
      const auto& n = shape.names;
      const Field fields[] = {
          {n[0], &record.Id, kMaxIdBytes},       {n[1], &record.Ttl, kMaxIdBytes},
          {n[2], &record.Value, kMaxValueBytes}, {n[3], &record.Name, kMaxNameBytes},
          {n[4], &record.Line, kMaxLineBytes},   {n[5], &record.Type, kMaxTypeBytes},
      };
      const int i = memberIndex(key, {n[0], n[1], n[2], n[3], n[4], n[5]});
      if (i < 0) return r.Skip();
      bool over = false;
      const bool number = shape.numbers && i <= 1;
      if (!(number ? readNumberOrText(r, fields[i], &over) : readText(r, fields[i], &over))) {
        return false;
      }
      if (over && !overflow) overflow = tooLong(fields[i]);
      return true;
    });
    if (!ok) return false;
  }
  // Names are DNS names: Home and home are one record.
  if (keep &&
      (!EqualFoldAscii(record.Name, keep->Name) || !EqualFoldAscii(record.Type, keep->Type))) {
    return true;
  }
  if (overflow) return r.Fail(*overflow);
  records->push_back(std::move(record));
  return true;
}

bool readRecords(Reader& r, const RecordShape& shape, const RecordKey* keep,
                 std::vector<RecordInfo>* records) {
  records->clear();
  if (r.TakeNull()) return true;
  if (r.Peek() != '[') {
    return r.Fail("\"" + std::string(shape.list) + "\" must be an array or null, not " +
                  r.KindHere());
  }
  size_t seen = 0;
  return r.Array([&] {
    if (++seen > kMaxRecords) {
      return r.Fail("more than " + std::to_string(kMaxRecords) + " records");
    }
    return readRecord(r, shape, keep, records);
  });
}

// The whole body as one reply object (or null), members read by `member`.
template <typename Reply, typename Member>
Result<Reply> decode(std::string_view body, Reply& reply, Member member) {
  Reader r(body);
  r.SkipSpace();
  bool ok;
  if (r.TakeNull()) {
    ok = true;
  } else if (r.Peek() == '{') {
    ok = r.Object([&](const std::string& key) { return member(r, key); });
  } else if (r.AtEnd()) {
    ok = r.SyntaxError("no value");
  } else if (r.Peek() == '"' || r.Peek() == '[' || r.Peek() == '-' ||
             (r.Peek() >= '0' && r.Peek() <= '9') || r.Peek() == 't' || r.Peek() == 'f') {
    ok = r.Fail(std::string("the reply must be an object or null, not ") + r.KindHere());
  } else {
    ok = r.SyntaxError("invalid value");
  }
  if (ok) {
    r.SkipSpace();
    if (!r.AtEnd()) ok = r.SyntaxError("text after the value");
  }
  if (!ok) return {{}, Error::Failure(r.ErrorText())};
  return {std::move(reply), Error()};
}

}  // namespace

Result<Api3Reply> DecodeApi3Reply(std::string_view body, const RecordKey* keep) {
  Api3Reply reply;
  return decode(body, reply, [&](Reader& r, const std::string& key) {
    if (memberIndex(key, {"Response"}) != 0) return r.Skip();
    return readObject(r, "Response", &reply, [&](const std::string& member) {
      switch (memberIndex(member, {"Error", "RecordList", "RecordId", "RequestId"})) {
        case 0:
          return readObject(r, "Error", &reply.Error, [&](const std::string& field) {
            switch (memberIndex(field, {"Code", "Message"})) {
              case 0:
                return readCappedText(r, {"Code", &reply.Error.Code, kMaxApi3CodeBytes});
              case 1: {
                bool over = false;
                return readText(r, {"Message", &reply.Error.Message, kMaxMessageBytes, true, true},
                                &over);
              }
              default:
                return r.Skip();
            }
          });
        case 1:
          reply.HasRecordList = r.Peek() == '[';
          return readRecords(r, kApi3Record, keep, &reply.Records);
        case 3:
          return readCappedText(r, {"RequestId", &reply.RequestId, kMaxApi3CodeBytes});
        case 2: {
          bool over = false;
          if (!readNumberOrText(r, {"RecordId", &reply.RecordId, kMaxIdBytes}, &over)) return false;
          return !over || r.Fail("\"RecordId\" longer than " + std::to_string(kMaxIdBytes) +
                                     " bytes");
        }
        default:
          return r.Skip();
      }
    });
  });
}

Result<RecordList> DecodeRecordList(std::string_view body, const RecordKey* keep) {
  RecordList list;
  return decode(body, list, [&](Reader& r, const std::string& key) {
    switch (memberIndex(key, {"status", "records"})) {
      case 0:
        return readStatus(r, &list.Status, &list.Status.CreatedAt, true);
      case 1:
        return readRecords(r, kLegacyRecord, keep, &list.Records);
      default:
        return r.Skip();
    }
  });
}

Result<DdnsReply> DecodeDdnsReply(std::string_view body) {
  DdnsReply reply;
  return decode(body, reply, [&](Reader& r, const std::string& key) {
    if (memberIndex(key, {"status"}) == 0) {
      return readStatus(r, &reply.Status, nullptr, false);
    }
    return r.Skip();
  });
}

}  // namespace norwik
