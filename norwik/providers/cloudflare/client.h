// norwik/providers/cloudflare/client.h
//
// The client of Cloudflare's API v4 for an API token: the zone's id (GET
// /zones?name=ZONE, kept for the process once found), the records of a name
// and type (GET /zones/ID/dns_records?type=TYPE&name=FQDN), a change of the
// one chosen (PATCH with {"content"} and, when the entry sets one, "ttl":
// nothing else of the record, its proxied setting and comment included, is
// ever touched) unless it holds the address already, and with
// create_missing, the creation of one that is missing (POST, unproxied, the
// entry's TTL or 1, Cloudflare's automatic). Cloudflare has no resolver
// lines: every record is on the default one. Every request carries the
// token as a bearer credential for the API's origin alone, follows no
// redirect, and waits for the options' BeforeRequest first (the token's
// budget); the token is blotted out of every text that comes back. Runs on
// the loop's thread.
#ifndef NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_CLIENT_H_
#define NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_CLIENT_H_

#include <map>
#include <string>

#include "norwik/base/secret.h"
#include "norwik/base/task.h"
#include "norwik/net/http_client.h"
#include "norwik/providers/cloudflare/replies.h"
#include "norwik/providers/provider.h"
#include "norwik/providers/record_flow.h"

namespace norwik {

inline constexpr char kCloudflareContentType[] = "application/json";

// The kind of a Cloudflare failure with error `code` (or "") and HTTP status
// `httpStatus`: the token's for HTTP 401, 403 and 429 and for codes 10000
// (authentication error), 9109 (a token that is not valid or not allowed),
// 6003 and 6103 (malformed credential headers); the entry's otherwise.
ApiOutcome::Kind CloudflareFailureKind(const std::string& code, long httpStatus);

// Whether `error` refuses a record's TTL: 9021, alone or in the chain of a
// DNS validation error (1004).
bool IsCloudflareTtlRefusal(const CloudflareError& error);

// What a refused TTL means, for the reason: the entry's `ttl` is outside
// the range Cloudflare allows.
std::string CloudflareTtlRefusalCause(int ttl);

// "no zone ZONE that this token can read (does it have Zone Read for it?)".
std::string CloudflareNoZoneReason(const std::string& zone);

// The record's name as Cloudflare writes it: "home.example.com", the zone
// itself for the apex "@".
std::string CloudflareRecordName(const RecordSpec& entry);

class Cloudflare : public RecordFlow {
 public:
  // `http` must outlive the client. `apiUrl`: the API's base,
  // "https://api.cloudflare.com/client/v4", without a trailing "/".
  Cloudflare(std::string apiToken, std::string apiUrl, HttpClient& http,
             const ProviderOptions& options = {});

 private:
  // What an answer must hold: an array result (a lookup), or an object with
  // an "id" (a change or a creation).
  enum class Answer { kArray, kObject };
  // One request's exchange: the decoded reply, or the failure it came to.
  struct Exchange {
    ApiOutcome Outcome;
    CloudflareReply Reply;
    long Status = 0;  // the reply's HTTP status; 0 when none came
  };
  Task<Exchange> call(HttpMethod method, std::string url, std::string body, Answer answer,
                      const CloudflareKeep* keep = nullptr);
  // "Cloudflare CODE：MESSAGE（CODE：MESSAGE）", the chain in brackets,
  // blotted.
  std::string providerReason(const CloudflareError& error) const;
  // The zone's id, asked for when it is not known yet; on failure, why.
  struct Zone {
    ApiOutcome Outcome;
    std::string Id;
  };
  Task<Zone> zoneId(const std::string& zone);
  // A change's or a creation's outcome, the cause added to a refused TTL.
  static ApiOutcome withTtlCause(Exchange exchange, const RecordSpec& entry);

  Task<Listed> list(const RecordSpec& entry) override;
  Task<ApiOutcome> modify(const RecordSpec& entry, const ListedRecord& record,
                          const std::string& value) override;
  Task<ApiOutcome> create(const RecordSpec& entry, const std::string& value) override;

  const std::string apiToken_;
  const std::string apiUrl_;
  HttpClient& http_;
  Secrets secrets_;
  // The ids of the zones found, by the zone's name in lower case.
  std::map<std::string, std::string> zones_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_CLIENT_H_
