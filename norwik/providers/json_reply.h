// norwik/providers/json_reply.h
//
// What every provider's decoder of its JSON replies shares: fields of
// capped text read out of a JsonReader (base/json_reader.h), objects that
// may be null, and the whole body as one reply object. The reply types and
// their members are each provider's own (dnspod/replies.h). Decoding is
// strict: exactly one JSON value with only space, tab, CR or LF around it; a
// top-level null is an empty reply; a text field takes only a string or
// null. Pure functions; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_JSON_REPLY_H_
#define NORWIK_NORWIK_PROVIDERS_JSON_REPLY_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/json_reader.h"

namespace norwik {

// The field of one member: a string (or null, which empties it) of at most
// `cap` bytes. A value of another type fails, unless `loose`: then it
// empties the field and is skipped.
struct JsonField {
  std::string_view name;
  std::string* text;
  size_t cap;
  bool cut = false;  // a longer text is cut rather than refused
  bool loose = false;
};

// Reads a text field's value; `over` is set for a text longer than the cap
// that is not cut.
bool ReadJsonText(JsonReader& r, const JsonField& f, bool* over);

// "\"NAME\" longer than CAP bytes".
std::string JsonTooLong(const JsonField& f);

// Reads a text field and refuses one over its cap at once.
bool ReadCappedJsonText(JsonReader& r, const JsonField& f);

// A field that is a JSON number (an id, a TTL), kept as its text, or,
// leniently, a string.
bool ReadJsonNumberOrText(JsonReader& r, const JsonField& f, bool* over);

// Reads an object member's value (or null, which empties `object`),
// handing each member to `member`.
template <typename T, typename Member>
bool ReadJsonObject(JsonReader& r, std::string_view name, T* object, Member member) {
  *object = T{};
  if (r.TakeNull()) return true;
  if (r.Peek() != '{') {
    return r.Fail("\"" + std::string(name) + "\" must be an object or null, not " + r.KindHere());
  }
  return r.Object(member);
}

// The whole body as one reply object (or null), its members read by
// `member(reader, key)` into `reply`; on failure the reader's error text
// ("reply decoding: ...") and nothing of the partly decoded reply.
template <typename Reply, typename Member>
Result<Reply> DecodeJsonReply(std::string_view body, Reply& reply, Member member) {
  JsonReader r(body);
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

// One record of a provider's JSON list, as text: the fields a client reads.
struct JsonRecord {
  std::string Id;
  std::string Ttl;
  std::string Value;
  std::string Name;
  std::string Line;
  std::string Type;

  bool operator==(const JsonRecord&) const = default;
};

// How a provider names a record's members (in JsonRecord's order: id, TTL,
// value, name, line, type), its list for error texts, and whether the id and
// the TTL may come as numbers.
struct JsonRecordShape {
  std::string_view List;
  std::string_view Names[6];
  bool Numbers;
};

// The records a list is read for: those of this name and type, compared
// without letter case as DNS names are.
struct JsonRecordKey {
  std::string_view Name;
  std::string_view Type;
};

// The most bytes a kept member of a record holds. Ids and TTLs are short
// numbers, a value is an address (written with leading zeros at most), a
// name a DNS name, a line a short name or code of the line.
inline constexpr size_t kMaxRecordIdBytes = 32;
inline constexpr size_t kMaxRecordValueBytes = 64;
inline constexpr size_t kMaxRecordNameBytes = 255;
inline constexpr size_t kMaxRecordLineBytes = 128;
inline constexpr size_t kMaxRecordTypeBytes = 16;

// Reads one element of a record list at `r`: an object of `shape` or null
// (an empty record). It is added to `records` when it matches `keep` (or
// always without one); a kept record with a member over its cap fails the
// decoding, one that is not kept costs nothing.
bool ReadJsonRecord(JsonReader& r, const JsonRecordShape& shape, const JsonRecordKey* keep,
                    std::vector<JsonRecord>* records);

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_JSON_REPLY_H_
