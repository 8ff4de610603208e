// norwik/providers/cloudflare/replies.h
//
// The JSON replies of Cloudflare's API v4 and their decoding (with
// providers/json_reply.h): every reply is one envelope, {"success": bool,
// "errors": [{"code", "message", "error_chain"}], "messages": [],
// "result": ..., "result_info": {...}}, whose "result" is an array for a
// lookup (zones, DNS records) and an object for a change or a creation.
// Decoding is strict: exactly one JSON value with only space, tab, CR or LF
// around it; a top-level null is an empty reply; keys match a field exactly,
// else without regard to ASCII letter case; "success" takes only true or
// false, "errors" and "error_chain" only arrays (or null) of objects (or
// null), text fields only strings or null, "code", "id" and "ttl" numbers or
// strings; members that no field takes are skipped unread.
//
// Only what is kept costs memory: each field has a byte cap (a longer one
// fails, but for a message, which is cut); the first kMaxErrors errors are
// kept, each with the first kMaxErrors of its chain; an array result of more
// than kMaxResults members fails; and a lookup decoded for one name (and
// type) keeps only the members of that name (and type). Pure functions; safe
// on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_REPLIES_H_
#define NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_REPLIES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norwik/base/error.h"

namespace norwik {

inline constexpr size_t kMaxCloudflareResults = 5000;
inline constexpr size_t kMaxCloudflareErrors = 8;
// The most bytes a kept field holds: ids are 32 hex digits, a record's
// content (of an A or AAAA record) an address, a name a DNS name.
inline constexpr size_t kMaxCloudflareIdBytes = 64;
inline constexpr size_t kMaxCloudflareContentBytes = 64;
inline constexpr size_t kMaxCloudflareNameBytes = 255;
inline constexpr size_t kMaxCloudflareTypeBytes = 16;
inline constexpr size_t kMaxCloudflareCodeBytes = 32;
// A message is cut to this.
inline constexpr size_t kMaxCloudflareMessageBytes = 1024;

// One error of "errors" or of an "error_chain".
struct CloudflareError {
  std::string Code;     // "code", a number kept as its text
  std::string Message;  // "message", cut to kMaxCloudflareMessageBytes
  // "error_chain": the errors behind this one (their own chains skipped).
  std::vector<CloudflareError> Chain{};

  bool operator==(const CloudflareError&) const = default;
};

// A member of "result": a zone (id, name) or a DNS record (all six).
struct CloudflareItem {
  std::string Id;        // "id"
  std::string Name;      // "name"
  std::string Type;      // "type"
  std::string Content;   // "content"
  std::string Ttl;       // "ttl", a number kept as its text
  bool Proxied = false;  // "proxied": its TTL is Cloudflare's own ("auto")

  bool operator==(const CloudflareItem&) const = default;
};

struct CloudflareReply {
  // "success"; none when the reply has no such member.
  std::optional<bool> Success;
  std::vector<CloudflareError> Errors;  // "errors"
  // What "result" was.
  enum Shape { kNone, kArray, kObject, kOther };
  Shape Result = kNone;               // kNone: absent or null
  std::vector<CloudflareItem> Items;  // kArray: the members kept
  CloudflareItem Object;              // kObject

  // Whether the reply says that the request failed.
  bool Failed() const { return Success == false || !Errors.empty(); }
};

// The members of an array result that a lookup is read for: those named
// `Name` (without regard to ASCII letter case) and, unless it is "", of type
// `Type`.
struct CloudflareKeep {
  std::string_view Name;
  std::string_view Type;
};

// Decodes a reply, keeping only the array result's members that match
// `keep` (every one when null); on failure the decoder's error text ("reply
// decoding: ...") and nothing of the partly decoded reply.
Result<CloudflareReply> DecodeCloudflareReply(std::string_view body,
                                              const CloudflareKeep* keep = nullptr);

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_REPLIES_H_
