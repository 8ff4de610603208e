// norwik/providers/dnspod/replies.h
//
// The JSON replies of DNSPod's two APIs (the legacy one and API 3.0) and
// their decoding (with providers/json_reply.h), and what both APIs' records
// share. Decoding is strict and keeps document order: exactly one JSON
// value with only space, tab, CR or LF around it; a top-level null is an
// empty reply; keys match a field exactly, else without regard to ASCII
// letter case; a key that occurs twice in one object takes its later value;
// text fields take only strings or null, the "status" members only objects
// or null, "records" only an array or null whose elements are objects or
// null; unknown members of any type are skipped.
//
// A reply costs memory only for what is kept: skipped values are read in
// place without being stored (a long string costs nothing, deep nesting one
// bit a level); each kept field has a byte cap (a longer one fails the
// decoding, except the status message, which is cut); a list of more than
// kMaxRecords records fails; and a list decoded for one name and type keeps
// only the records of that name and type. Pure functions; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_DNSPOD_REPLIES_H_
#define NORWIK_NORWIK_PROVIDERS_DNSPOD_REPLIES_H_

#include <string>
#include <string_view>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/providers/json_reply.h"
#include "norwik/providers/record_flow.h"

namespace norwik {

// Whether DNSPod's `code` refuses a record's TTL: the legacy API's 29 and
// 32, API 3.0's LimitExceeded.RecordTtlLimit.
bool IsTtlRefusal(std::string_view code);
// What a refused TTL means, for the reason: `sent` (the entry's ttl, or the
// record's own sent back; never "") is below what the plan allows.
std::string TtlRefusalCause(const RecordSpec& entry, const std::string& sent);

struct ReplyStatus {
  std::string Code;       // "code"
  std::string Message;    // "message"
  std::string CreatedAt;  // "created_at"

  bool operator==(const ReplyStatus&) const = default;
};

// DNSPod's largest page of records: a longer list is refused.
inline constexpr size_t kMaxRecords = 3000;

// The most bytes a kept field holds. Ids and TTLs are short numbers, a value
// is an address (written with leading zeros at most), a name a DNS name, a
// line a short name of the line.
inline constexpr size_t kMaxIdBytes = kMaxRecordIdBytes;
inline constexpr size_t kMaxValueBytes = kMaxRecordValueBytes;
inline constexpr size_t kMaxNameBytes = kMaxRecordNameBytes;
inline constexpr size_t kMaxLineBytes = kMaxRecordLineBytes;
inline constexpr size_t kMaxTypeBytes = kMaxRecordTypeBytes;
inline constexpr size_t kMaxCodeBytes = 32;
// The status message and created_at are cut to this.
inline constexpr size_t kMaxMessageBytes = 1024;

// One DNS record of a Record.List or DescribeRecordList reply: the fields
// the client reads ("id"/"RecordId", "ttl"/"TTL", "value", "name", "line",
// "type"). The reply's other members ("enabled", "remark", ...) are skipped
// unread.
using RecordInfo = JsonRecord;

// What the record flow (record_flow.h) keeps of a listed record.
inline ListedRecord ToListedRecord(const RecordInfo& record) {
  return {record.Id, record.Value, record.Ttl, record.Line};
}

// The reply of Record.List.
struct RecordList {
  ReplyStatus Status;               // "status"
  std::vector<RecordInfo> Records;  // "records"

  bool operator==(const RecordList&) const = default;
};

// The reply of Record.Ddns or Record.Modify: its status code decides, its
// message is shown as the reason of a failure.
struct DdnsReply {
  struct {
    std::string Code;     // "code"
    std::string Message;  // "message"
  } Status;               // "status"
};

// A reply of Tencent Cloud's API 3.0 (DescribeRecordList, ModifyDynamicDNS,
// CreateRecord): {"Response": {...}}, whose "Error" says it failed. Numbers
// (RecordId, TTL) are kept as their text.
inline constexpr size_t kMaxApi3CodeBytes = 128;
struct Api3Reply {
  struct {
    std::string Code;     // "Code": "AuthFailure.SignatureFailure", ...
    std::string Message;  // "Message", cut to kMaxMessageBytes
  } Error;                // "Error": absent on success
  std::vector<RecordInfo> Records;  // "RecordList"
  bool HasRecordList = false;       // whether "RecordList" was an array
  std::string RecordId;             // "RecordId", of a changed or created record
  std::string RequestId;            // "RequestId", in every reply the service writes

  bool Failed() const { return !Error.Code.empty(); }
};

// The records a narrowed list is read for: those of this name and type.
using RecordKey = JsonRecordKey;

// Decodes a Record.List reply, keeping only the records that match `keep`
// (every record when null); on failure the decoder's error text ("reply
// decoding: ...") and nothing of the partly decoded reply.
Result<RecordList> DecodeRecordList(std::string_view body, const RecordKey* keep = nullptr);

// Decodes a Record.Ddns or Record.Modify reply, likewise.
Result<DdnsReply> DecodeDdnsReply(std::string_view body);

// Decodes an API 3.0 reply, keeping only the listed records that match
// `keep` (every one when null), with the same bounds as a Record.List.
Result<Api3Reply> DecodeApi3Reply(std::string_view body, const RecordKey* keep = nullptr);

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_DNSPOD_REPLIES_H_
