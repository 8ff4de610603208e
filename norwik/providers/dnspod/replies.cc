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
constexpr JsonRecordShape kLegacyRecord{
    "records", {"id", "ttl", "value", "name", "line", "type"}, false};
constexpr JsonRecordShape kApi3Record{
    "RecordList", {"RecordId", "TTL", "Value", "Name", "Line", "Type"}, true};

bool readRecords(JsonReader& r, const JsonRecordShape& shape, const RecordKey* keep,
                 std::vector<RecordInfo>* records) {
  records->clear();
  if (r.TakeNull()) return true;
  if (r.Peek() != '[') {
    return r.Fail("\"" + std::string(shape.List) + "\" must be an array or null, not " +
                  r.KindHere());
  }
  size_t seen = 0;
  return r.Array([&] {
    if (++seen > kMaxRecords) {
      return r.Fail("more than " + std::to_string(kMaxRecords) + " records");
    }
    return ReadJsonRecord(r, shape, keep, records);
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

std::string TtlRefusalCause(const RecordSpec& entry, const std::string& sent) {
  const std::string what =
      entry.Ttl > 0 ? "ttl = " + std::to_string(entry.Ttl) : "the record's TTL " + sent;
  return what + " is below what this DNSPod plan allows (the free plan's least is 600)";
}

}  // namespace norwik
