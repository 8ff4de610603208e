// norwik/providers/alidns/replies.h
//
// The JSON replies of AliDNS's RPC API (2015-01-09) and their decoding, with
// providers/json_reply.h: an answer of DescribeSubDomainRecords
// ({"TotalCount", "DomainRecords": {"Record": [...]}, "RequestId"}), of
// UpdateDomainRecord or AddDomainRecord ({"RecordId", "RequestId"}), or an
// error ({"RequestId", "HostId", "Code", "Message", "Recommend"}), which
// the service sends with an HTTP status of 4xx or 5xx. Decoding is strict
// as json_reply.h says; keys match a field exactly, else without regard to
// ASCII letter case; numbers (TotalCount, TTL, RecordId) are kept as their
// text, and a string is taken for them too; unknown members of any type
// are skipped.
//
// A reply costs memory only for what is kept: each kept field has a byte
// cap (a longer one fails the decoding, except the message, which is cut),
// a page of more than kAliMaxPageRecords records fails, and a list decoded
// for one name and type keeps only the records of that name (in any letter
// case) and type. Pure functions; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_ALIDNS_REPLIES_H_
#define NORWIK_NORWIK_PROVIDERS_ALIDNS_REPLIES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/providers/json_reply.h"

namespace norwik {

// The most records one page of a reply may hold: the API's largest page
// size ever documented. A longer page is refused.
inline constexpr size_t kAliMaxPageRecords = 500;

// The most bytes a kept field holds.
inline constexpr size_t kAliMaxIdBytes = kMaxRecordIdBytes;  // RecordId, TTL, TotalCount
inline constexpr size_t kAliMaxValueBytes =
    kMaxRecordValueBytes;  // an address, leading zeros and all
inline constexpr size_t kAliMaxNameBytes = kMaxRecordNameBytes;  // RR, a DNS name
inline constexpr size_t kAliMaxLineBytes = kMaxRecordLineBytes;  // a line's code
inline constexpr size_t kAliMaxTypeBytes = kMaxRecordTypeBytes;
inline constexpr size_t kAliMaxCodeBytes = 128;      // Code, RequestId
inline constexpr size_t kAliMaxMessageBytes = 1024;  // Message is cut to this

// One record of a DescribeSubDomainRecords page: the fields the client
// reads ("RecordId", "TTL", "Value", "RR": "home" or "@", "Line": the line's
// code, "Type"). Status, Locked, Weight, DomainName and the rest are skipped.
using AliRecord = JsonRecord;

// Any reply of the API.
struct AliReply {
  std::string RequestId;  // in every reply the service writes
  std::string Code;       // an error's code: "SignatureDoesNotMatch", ...
  std::string Message;    // an error's message, cut to kAliMaxMessageBytes
  // A list's: whether "TotalCount" was there, and its text.
  bool HasTotalCount = false;
  std::string TotalCount;
  // Whether "DomainRecords" was an object holding a "Record" array.
  bool HasRecordList = false;
  // The page's records that were kept, and how many it held in all.
  std::vector<AliRecord> Records;
  size_t PageRecords = 0;
  // A change's or creation's: the record's id.
  std::string RecordId;

  // An error's reply.
  bool Failed() const { return !Code.empty(); }
};

// The records a list is read for: those of this name and type.
using AliRecordKey = JsonRecordKey;

// Decodes a reply, keeping only the listed records that match `keep` (every
// one when null); on failure the decoder's error text ("reply decoding:
// ...") and nothing of the partly decoded reply.
Result<AliReply> DecodeAliReply(std::string_view body, const AliRecordKey* keep = nullptr);

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_ALIDNS_REPLIES_H_
