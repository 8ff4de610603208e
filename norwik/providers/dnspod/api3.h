// norwik/providers/dnspod/api3.h
//
// The client of DNSPod's API 3.0 (Tencent Cloud, version 2021-03-23), for a
// SecretId/SecretKey pair: the first record of a name and type
// (DescribeRecordList, narrowed by Subdomain and RecordType), and its update
// (ModifyDynamicDNS, with the record's own line and TTL) unless it holds the
// address already; with create_missing, CreateRecord for one that does not
// exist. Every call is a POST of a JSON body signed with TC3-HMAC-SHA256
// (tc3.h) with a 10-second limit through the shared HTTP client. The secret
// key is only ever used to sign: it is never sent, and it and the secret id
// are blotted out of every text that comes back. Runs on the loop's thread.
#ifndef NORWIK_NORWIK_PROVIDERS_DNSPOD_API3_H_
#define NORWIK_NORWIK_PROVIDERS_DNSPOD_API3_H_

#include <chrono>
#include <string>

#include "norwik/base/secret.h"
#include "norwik/base/task.h"
#include "norwik/net/http_client.h"
#include "norwik/providers/dnspod/replies.h"
#include "norwik/providers/provider.h"
#include "norwik/providers/record_flow.h"

namespace norwik {

inline constexpr char kApi3Version[] = "2021-03-23";
inline constexpr char kApi3Service[] = "dnspod";
inline constexpr char kApi3ContentType[] = "application/json; charset=utf-8";

// The kind of an API 3.0 failure with error `code` (or none) and HTTP
// status `httpStatus`: the credential's for AuthFailure.*,
// UnauthorizedOperation*, RequestLimitExceeded*,
// FailedOperation.FrequencyLimit, FailedOperation.AccountIsLocked, a code
// naming IpNotInWhitelist or IpInBlacklist, and HTTP 429; the entry's for
// anything else.
ApiOutcome::Kind Api3FailureKind(const std::string& code, long httpStatus);
// Whether `code` says that the record is not there.
bool IsApi3NotFound(const std::string& code);

class DNSPodApi3 : public RecordFlow {
 public:
  // `http` must outlive the client. `apiUrl`: https://HOST[:PORT], without
  // a trailing "/".
  DNSPodApi3(std::string secretId, std::string secretKey, std::string apiUrl, HttpClient& http,
             const ProviderOptions& options = {});

 private:
  // One action's exchange: the decoded reply, or the failure it came to.
  struct Exchange {
    ApiOutcome Outcome;
    Api3Reply Reply;
  };
  Task<Exchange> call(const char* action, std::string body, const RecordKey* keep);
  // `exchange`'s outcome, with the cause of a refused TTL (`sent`) added.
  static ApiOutcome withTtlCause(Exchange exchange, const RecordSpec& entry,
                                 const std::string& sent);
  // "DNSPod CODE：MESSAGE", blotted, with what a clock error means.
  std::string providerReason(const std::string& code, const std::string& message) const;
  // The flow's steps: DescribeRecordList, ModifyDynamicDNS, CreateRecord.
  Task<Listed> list(const RecordSpec& entry) override;
  Task<ApiOutcome> modify(const RecordSpec& entry, const ListedRecord& record,
                          const std::string& value) override;
  Task<ApiOutcome> create(const RecordSpec& entry, const std::string& value) override;

  const std::string secretId_;
  const std::string secretKey_;
  const std::string apiUrl_;
  const std::string host_;  // as the Host header sends it, and the signature covers
  HttpClient& http_;
  Secrets secrets_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_DNSPOD_API3_H_
