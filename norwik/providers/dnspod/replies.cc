#include "norwik/providers/dnspod/replies.h"

#include <initializer_list>
#include <optional>

#include "norwik/base/json_reader.h"
#include "norwik/base/text.h"
#include "norwik/providers/json_reply.h"

namespace norwik {
namespace {

// The fields of a status object; `strictMessage` false: a message that is
// not a string is left empty.
template <typename Status>
bool readStatus(JsonReader& r, Status* status, std::string* createdAt, bool strictMessage) {
  return ReadJsonObject(r, "status", status, [&](const std::string& key) {
    switch (JsonMemberIndex(key, {"code", "message", "created_at"})) {
      case 0:
        return ReadCappedJsonText(r, {"code", &status->Code, kMaxCodeBytes});
      case 1: {
        bool over = false;
        return ReadJsonText(
            r, {"message", &status->Message, kMaxMessageBytes, true, !strictMessage}, &over);
      }
      case 2:
        if (createdAt) {
          bool over = false;
          return ReadJsonText(r, {"created_at", createdAt, kMaxMessageBytes, true}, &over);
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

// One element of a record list: an object or null (an empty record). It is
// kept when it matches `keep` (or always without one); a kept record with a
// field over its cap fails the decoding.
bool readRecord(JsonReader& r, const RecordShape& shape, const RecordKey* keep,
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
      const JsonField fields[] = {
          {n[0], &record.Id, kMaxIdBytes},       {n[1], &record.Ttl, kMaxIdBytes},
          {n[2], &record.Value, kMaxValueBytes}, {n[3], &record.Name, kMaxNameBytes},
          {n[4], &record.Line, kMaxLineBytes},   {n[5], &record.Type, kMaxTypeBytes},
      };
      const int i = JsonMemberIndex(key, {n[0], n[1], n[2], n[3], n[4], n[5]});
      if (i < 0) return r.Skip();
      bool over = false;
      const bool number = shape.numbers && i <= 1;
      if (!(number ? ReadJsonNumberOrText(r, fields[i], &over)
                   : ReadJsonText(r, fields[i], &over))) {
        return false;
      }
      if (over && !overflow) overflow = JsonTooLong(fields[i]);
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

bool readRecords(JsonReader& r, const RecordShape& shape, const RecordKey* keep,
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

}  // namespace

Result<Api3Reply> DecodeApi3Reply(std::string_view body, const RecordKey* keep) {
  Api3Reply reply;
  return DecodeJsonReply(body, reply, [&](JsonReader& r, const std::string& key) {
    if (JsonMemberIndex(key, {"Response"}) != 0) return r.Skip();
    return ReadJsonObject(r, "Response", &reply, [&](const std::string& member) {
      switch (JsonMemberIndex(member, {"Error", "RecordList", "RecordId", "RequestId"})) {
        case 0:
          return ReadJsonObject(r, "Error", &reply.Error, [&](const std::string& field) {
            switch (JsonMemberIndex(field, {"Code", "Message"})) {
              case 0:
                return ReadCappedJsonText(r, {"Code", &reply.Error.Code, kMaxApi3CodeBytes});
              case 1: {
                bool over = false;
                return ReadJsonText(
                    r, {"Message", &reply.Error.Message, kMaxMessageBytes, true, true}, &over);
              }
              default:
                return r.Skip();
            }
          });
        case 1:
          reply.HasRecordList = r.Peek() == '[';
          return readRecords(r, kApi3Record, keep, &reply.Records);
        case 3:
          return ReadCappedJsonText(r, {"RequestId", &reply.RequestId, kMaxApi3CodeBytes});
        case 2: {
          bool over = false;
          if (!ReadJsonNumberOrText(r, {"RecordId", &reply.RecordId, kMaxIdBytes}, &over))
            return false;
          return !over ||
                 r.Fail("\"RecordId\" longer than " + std::to_string(kMaxIdBytes) + " bytes");
        }
        default:
          return r.Skip();
      }
    });
  });
}

Result<RecordList> DecodeRecordList(std::string_view body, const RecordKey* keep) {
  RecordList list;
  return DecodeJsonReply(body, list, [&](JsonReader& r, const std::string& key) {
    switch (JsonMemberIndex(key, {"status", "records"})) {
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
  return DecodeJsonReply(body, reply, [&](JsonReader& r, const std::string& key) {
    if (JsonMemberIndex(key, {"status"}) == 0) {
      return readStatus(r, &reply.Status, nullptr, false);
    }
    return r.Skip();
  });
}

bool IsTtlRefusal(std::string_view code) {
  return code == "29" || code == "32" || code == "LimitExceeded.RecordTtlLimit";
}

std::string TtlRefusalCause(const RecordSpec& spec, const std::string& sent) {
  const std::string what =
      spec.Ttl > 0 ? "ttl = " + std::to_string(spec.Ttl) : "the record's TTL " + sent;
  return what + " is below what this DNSPod plan allows (the free plan's least is 600)";
}

}  // namespace norwik
