#include "norwik/json_reply.h"

#include <nlohmann/json.hpp>

#include <span>

namespace norwik {
namespace {

using json = nlohmann::json;

struct Schema;

// What the next JSON value is decoded into.
struct Target {
  enum Kind { kSkip, kText, kObject, kRecords, kRecordElement } kind = kSkip;
  std::string_view name;                       // the member's key, for error texts
  std::string* text = nullptr;                 // kText
  const Schema* schema = nullptr;              // kObject
  void* object = nullptr;                      // kObject
  std::vector<RecordInfo>* records = nullptr;  // kRecords, kRecordElement
  bool loose = false;                          // kText: a value of another type is skipped
};

struct Member {
  std::string_view key;
  Target (*bind)(void* object);
};

// The members of one kind of object, and how to empty one.
struct Schema {
  std::span<const Member> members;
  void (*reset)(void* object);
};

Target textTarget(std::string_view name, std::string* text) {
  Target t;
  t.kind = Target::kText;
  t.name = name;
  t.text = text;
  return t;
}

Target objectTarget(std::string_view name, const Schema* schema, void* object) {
  Target t;
  t.kind = Target::kObject;
  t.name = name;
  t.schema = schema;
  t.object = object;
  return t;
}

#define NORWIK_TEXT_MEMBER(Type, key, field) \
  Member { key, [](void* o) { return textTarget(key, &static_cast<Type*>(o)->field); } }
// A text shown to people only: a value of another type leaves it empty.
#define NORWIK_LOOSE_TEXT_MEMBER(Type, key, field)                   \
  Member {                                                           \
    key, [](void* o) {                                               \
      Target t = textTarget(key, &static_cast<Type*>(o)->field);     \
      t.loose = true;                                                \
      return t;                                                      \
    }                                                                \
  }

template <typename T>
void resetTo(void* object) {
  *static_cast<T*>(object) = T{};
}

constexpr Member kRecordInfoMembers[] = {
    NORWIK_TEXT_MEMBER(RecordInfo, "id", Id),
    NORWIK_TEXT_MEMBER(RecordInfo, "ttl", Ttl),
    NORWIK_TEXT_MEMBER(RecordInfo, "value", Value),
    NORWIK_TEXT_MEMBER(RecordInfo, "name", Name),
    NORWIK_TEXT_MEMBER(RecordInfo, "line", Line),
    NORWIK_TEXT_MEMBER(RecordInfo, "type", Type),
};
constexpr Schema kRecordInfoSchema{kRecordInfoMembers, resetTo<RecordInfo>};

constexpr Member kStatusMembers[] = {
    NORWIK_TEXT_MEMBER(ReplyStatus, "code", Code),
    NORWIK_TEXT_MEMBER(ReplyStatus, "message", Message),
    NORWIK_TEXT_MEMBER(ReplyStatus, "created_at", CreatedAt),
};
constexpr Schema kStatusSchema{kStatusMembers, resetTo<ReplyStatus>};

constexpr Member kRecordListMembers[] = {
    {"status",
     [](void* o) {
       return objectTarget("status", &kStatusSchema, &static_cast<RecordList*>(o)->Status);
     }},
    {"records",
     [](void* o) {
       Target t;
       t.kind = Target::kRecords;
       t.name = "records";
       t.records = &static_cast<RecordList*>(o)->Records;
       return t;
     }},
};
constexpr Schema kRecordListSchema{kRecordListMembers, resetTo<RecordList>};

using DdnsStatus = decltype(DdnsReply::Status);
constexpr Member kDdnsStatusMembers[] = {NORWIK_TEXT_MEMBER(DdnsStatus, "code", Code),
                                         NORWIK_LOOSE_TEXT_MEMBER(DdnsStatus, "message", Message)};
constexpr Schema kDdnsStatusSchema{kDdnsStatusMembers, resetTo<DdnsStatus>};

constexpr Member kDdnsReplyMembers[] = {
    {"status",
     [](void* o) {
       return objectTarget("status", &kDdnsStatusSchema, &static_cast<DdnsReply*>(o)->Status);
     }},
};
constexpr Schema kDdnsReplySchema{kDdnsReplyMembers, resetTo<DdnsReply>};

#undef NORWIK_TEXT_MEMBER
#undef NORWIK_LOOSE_TEXT_MEMBER

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A SAX consumer for nlohmann::json that decodes straight into a reply, in
// document order, so that a later duplicate key wins.
class Decoder {
 public:
  Decoder(const Schema* schema, void* reply) : top_(objectTarget("reply", schema, reply)) {}

  const std::string& ErrorText() const { return error_; }

  bool null() { return scalar("null", nullptr); }
  bool boolean(bool) { return scalar("boolean", nullptr); }
  bool number_integer(json::number_integer_t) { return scalar("number", nullptr); }
  bool number_unsigned(json::number_unsigned_t) { return scalar("number", nullptr); }
  bool number_float(json::number_float_t, const json::string_t&) {
    return scalar("number", nullptr);
  }
  bool string(json::string_t& s) { return scalar("string", &s); }
  bool binary(json::binary_t&) { return scalar("binary", nullptr); }

  bool start_object(std::size_t) {
    if (inSkip()) return ++stack_.back().depth, true;
    Target t = next();
    if (t.loose) return startSkipping();
    switch (t.kind) {
      case Target::kSkip:
        return startSkipping();
      case Target::kObject:
        t.schema->reset(t.object);
        stack_.push_back(Frame{Frame::kObject, t.schema, t.object, nullptr, 0, {}});
        return true;
      case Target::kRecordElement:
        if (!roomForRecord(t)) return false;
        t.records->emplace_back();
        stack_.push_back(
            Frame{Frame::kObject, &kRecordInfoSchema, &t.records->back(), nullptr, 0, {}});
        return true;
      default:
        return mismatch(t, "object");
    }
  }

  bool key(json::string_t& k) {
    if (inSkip()) return true;
    Frame& f = stack_.back();
    f.pending = Target{};  // an unknown key: its value is skipped
    const Member* found = nullptr;
    for (const Member& m : f.schema->members) {
      if (m.key == k) found = &m;
    }
    for (const Member& m : f.schema->members) {
      if (!found && equalFoldAscii(m.key, k)) found = &m;
    }
    if (found) f.pending = found->bind(f.object);
    return true;
  }

  bool end_object() { return end(); }

  bool start_array(std::size_t) {
    if (inSkip()) return ++stack_.back().depth, true;
    Target t = next();
    if (t.loose) return startSkipping();
    switch (t.kind) {
      case Target::kSkip:
        return startSkipping();
      case Target::kRecords:
        t.records->clear();
        stack_.push_back(Frame{Frame::kArray, nullptr, nullptr, t.records, 0, {}});
        return true;
      default:
        return mismatch(t, "array");
    }
  }

  bool end_array() { return end(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

 private:
  struct Frame {
    enum Kind { kObject, kArray, kSkip } kind;
    const Schema* schema;                 // kObject
    void* object;                         // kObject
    std::vector<RecordInfo>* records;     // kArray
    int depth;                            // kSkip: nesting left to close
    Target pending;                       // kObject: target of the next value
  };

  bool inSkip() const { return !stack_.empty() && stack_.back().kind == Frame::kSkip; }

  // An object or array of an unknown member: skipped up to its end.
  bool startSkipping() {
    stack_.push_back(Frame{Frame::kSkip, nullptr, nullptr, nullptr, 1, {}});
    return true;
  }

  // The target of the value that comes now.
  Target next() const {
    if (stack_.empty()) return top_;
    const Frame& f = stack_.back();
    if (f.kind == Frame::kObject) return f.pending;
    Target t;
    t.kind = Target::kRecordElement;
    t.name = "records";
    t.records = f.records;
    return t;
  }

  bool scalar(std::string_view type, json::string_t* s) {
    if (inSkip()) return true;
    Target t = next();
    switch (t.kind) {
      case Target::kSkip:
        return true;
      case Target::kText:
        if (s) {
          *t.text = std::move(*s);
          return true;
        }
        if (type == "null" || t.loose) return t.text->clear(), true;
        return mismatch(t, type);
      case Target::kObject:
        if (type == "null") return t.schema->reset(t.object), true;
        return mismatch(t, type);
      case Target::kRecords:
        if (type == "null") return t.records->clear(), true;
        return mismatch(t, type);
      case Target::kRecordElement:
        if (type != "null") return mismatch(t, type);
        if (!roomForRecord(t)) return false;
        t.records->emplace_back();
        return true;
    }
    return false;
  }

  bool roomForRecord(const Target& t) {
    if (t.records->size() < kMaxRecords) return true;
    error_ = "reply decoding: more than " + std::to_string(kMaxRecords) + " records";
    return false;
  }

  bool end() {
    if (inSkip() && --stack_.back().depth > 0) return true;
    stack_.pop_back();
    return true;
  }

  bool mismatch(const Target& t, std::string_view type) {
    std::string want = t.kind == Target::kText      ? "a string"
                       : t.kind == Target::kRecords ? "an array"
                                                    : "an object";
    error_ = "reply decoding: \"" + std::string(t.name) + "\" must be " + want + " or null, not " +
             (type == "array" || type == "object" ? "an " : "a ") + std::string(type);
    return false;
  }

  Target top_;
  std::vector<Frame> stack_;
  std::string error_;
};

template <typename Reply>
Result<Reply> decode(std::string_view body, const Schema* schema) {
  // A leading byte-order mark is no white space; the parser would skip it.
  if (body.starts_with("\xEF\xBB\xBF")) {
    return {{}, Error::Failure("reply decoding: invalid byte-order mark before the value")};
  }
  Reply reply;
  Decoder decoder(schema, &reply);
  if (!json::sax_parse(body.begin(), body.end(), &decoder, json::input_format_t::json, true)) {
    std::string text = decoder.ErrorText();
    return {{}, Error::Failure(text.empty() ? "reply decoding failed" : text)};
  }
  return {std::move(reply), Error()};
}

}  // namespace

Result<RecordList> DecodeRecordList(std::string_view body) {
  return decode<RecordList>(body, &kRecordListSchema);
}

Result<DdnsReply> DecodeDdnsReply(std::string_view body) {
  return decode<DdnsReply>(body, &kDdnsReplySchema);
}

}  // namespace norwik
