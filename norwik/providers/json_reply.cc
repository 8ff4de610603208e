#include "norwik/providers/json_reply.h"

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

}  // namespace norwik
