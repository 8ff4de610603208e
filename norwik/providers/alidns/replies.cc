#include "norwik/providers/alidns/replies.h"

#include <optional>
#include <utility>

#include "norwik/base/json_reader.h"
#include "norwik/base/text.h"
#include "norwik/providers/json_reply.h"

namespace norwik {
namespace {

constexpr JsonRecordShape kRecord{
    "Record", {"RecordId", "TTL", "Value", "RR", "Line", "Type"}, true};

// "DomainRecords": {"Record": [...]}, or null.
bool readDomainRecords(JsonReader& r, const AliRecordKey* keep, AliReply* reply) {
  reply->Records.clear();
  reply->PageRecords = 0;
  reply->HasRecordList = false;
  if (r.TakeNull()) return true;
  if (r.Peek() != '{') {
    return r.Fail("\"DomainRecords\" must be an object or null, not " + std::string(r.KindHere()));
  }
  return r.Object([&](const std::string& key) {
    if (JsonMemberIndex(key, {"Record"}) != 0) return r.Skip();
    reply->Records.clear();
    reply->PageRecords = 0;
    reply->HasRecordList = false;
    if (r.TakeNull()) return true;
    if (r.Peek() != '[') {
      return r.Fail("\"Record\" must be an array or null, not " + std::string(r.KindHere()));
    }
    reply->HasRecordList = true;
    return r.Array([&] {
      if (++reply->PageRecords > kAliMaxPageRecords) {
        return r.Fail("more than " + std::to_string(kAliMaxPageRecords) + " records on a page");
      }
      return ReadJsonRecord(r, kRecord, keep, &reply->Records);
    });
  });
}

}  // namespace

Result<AliReply> DecodeAliReply(std::string_view body, const AliRecordKey* keep) {
  AliReply reply;
  return DecodeJsonReply(body, reply, [&](JsonReader& r, const std::string& key) {
    bool over = false;
    switch (JsonMemberIndex(
        key, {"RequestId", "Code", "Message", "TotalCount", "DomainRecords", "RecordId"})) {
      case 0:
        return ReadCappedJsonText(r, {"RequestId", &reply.RequestId, kAliMaxCodeBytes});
      case 1:
        return ReadCappedJsonText(r, {"Code", &reply.Code, kAliMaxCodeBytes});
      case 2:
        return ReadJsonText(r, {"Message", &reply.Message, kAliMaxMessageBytes, true, true}, &over);
      case 3:
        if (r.Peek() == 'n') {
          reply.HasTotalCount = false;
          reply.TotalCount.clear();
          return r.TakeNull() || r.SyntaxError("invalid value");
        }
        if (!ReadJsonNumberOrText(r, {"TotalCount", &reply.TotalCount, kAliMaxIdBytes}, &over)) {
          return false;
        }
        reply.HasTotalCount = true;
        return !over ||
               r.Fail("\"TotalCount\" longer than " + std::to_string(kAliMaxIdBytes) + " bytes");
      case 4:
        return readDomainRecords(r, keep, &reply);
      case 5:
        if (!ReadJsonNumberOrText(r, {"RecordId", &reply.RecordId, kAliMaxIdBytes}, &over)) {
          return false;
        }
        return !over ||
               r.Fail("\"RecordId\" longer than " + std::to_string(kAliMaxIdBytes) + " bytes");
      default:
        return r.Skip();
    }
  });
}

}  // namespace norwik
