#include "norwik/providers/json_reply.h"

#include <optional>

#include "norwik/base/text.h"

namespace norwik {

bool ReadJsonText(JsonReader& r, const JsonField& f, bool* over) {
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

std::string JsonTooLong(const JsonField& f) {
  return "\"" + std::string(f.name) + "\" longer than " + std::to_string(f.cap) + " bytes";
}

bool ReadCappedJsonText(JsonReader& r, const JsonField& f) {
  bool over = false;
  if (!ReadJsonText(r, f, &over)) return false;
  return !over || r.Fail(JsonTooLong(f));
}

bool ReadJsonNumberOrText(JsonReader& r, const JsonField& f, bool* over) {
  const char c = r.Peek();
  if (c == '-' || (c >= '0' && c <= '9')) return r.NumberText(f.text, f.cap, over);
  return ReadJsonText(r, f, over);
}

bool ReadJsonRecord(JsonReader& r, const JsonRecordShape& shape, const JsonRecordKey* keep,
                    std::vector<JsonRecord>* records) {
  JsonRecord record;
  std::optional<std::string> overflow;
  if (!r.TakeNull()) {
    if (r.Peek() != '{') {
      return r.Fail("\"" + std::string(shape.List) + "\" must be an object or null, not " +
                    r.KindHere());
    }
    const bool ok = r.Object([&](const std::string& key) {
      const auto& n = shape.Names;
      const JsonField fields[] = {
          {n[0], &record.Id, kMaxRecordIdBytes},       {n[1], &record.Ttl, kMaxRecordIdBytes},
          {n[2], &record.Value, kMaxRecordValueBytes}, {n[3], &record.Name, kMaxRecordNameBytes},
          {n[4], &record.Line, kMaxRecordLineBytes},   {n[5], &record.Type, kMaxRecordTypeBytes},
      };
      const int i = JsonMemberIndex(key, {n[0], n[1], n[2], n[3], n[4], n[5]});
      if (i < 0) return r.Skip();
      bool over = false;
      const bool number = shape.Numbers && i <= 1;
      if (!(number ? ReadJsonNumberOrText(r, fields[i], &over)
                   : ReadJsonText(r, fields[i], &over))) {
        return false;
      }
      if (over && !overflow) overflow = JsonTooLong(fields[i]);
      return true;
    });
    if (!ok) return false;
  }
  if (keep &&
      (!EqualFoldAscii(record.Name, keep->Name) || !EqualFoldAscii(record.Type, keep->Type))) {
    return true;
  }
  if (overflow) return r.Fail(*overflow);
  records->push_back(std::move(record));
  return true;
}

}  // namespace norwik
