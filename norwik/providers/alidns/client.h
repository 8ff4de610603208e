// norwik/providers/alidns/client.h
//
// The client of AliDNS (阿里云云解析 DNS), RPC API version 2015-01-09, for a
// RAM user's AccessKey: the records of a name and type
// (DescribeSubDomainRecords, narrowed by SubDomain, Type and the entry's
// line, page after page while TotalCount says there are more), and the
// entry's record's update (UpdateDomainRecord, with the record's own line
// and TTL) unless it holds the address already; with create_missing,
// AddDomainRecord for one that does not exist. Every call is a POST of a
// form to the API's "/" signed with Alibaba Cloud's signature version 1.0
// (signature.h), a fresh nonce and timestamp each, within the options'
// time limit, never following a redirect. The AccessKey secret is only
// ever used to sign: it is never sent, and it and the AccessKey ID are
// blotted out of every text that comes back. Runs on the loop's thread.
#ifndef NORWIK_NORWIK_PROVIDERS_ALIDNS_CLIENT_H_
#define NORWIK_NORWIK_PROVIDERS_ALIDNS_CLIENT_H_

#include <string>

#include "norwik/base/form.h"
#include "norwik/base/secret.h"
#include "norwik/base/task.h"
#include "norwik/net/http_client.h"
#include "norwik/providers/alidns/replies.h"
#include "norwik/providers/provider.h"
#include "norwik/providers/record_flow.h"

namespace norwik {

inline constexpr char kAliDnsVersion[] = "2015-01-09";
// Records asked for a page: the most DescribeSubDomainRecords takes.
inline constexpr int kAliPageSize = 100;
// Pages asked for one name at most.
inline constexpr int kAliMaxPages = 30;

// The kind of an AliDNS failure with error `code` (or none) and HTTP status
// `httpStatus`: the credential's for InvalidAccessKeyId.*,
// SignatureDoesNotMatch, Forbidden*, Throttling*, InvalidTimeStamp.*,
// SignatureNonceUsed and HTTP 429; the entry's for anything else.
ApiOutcome::Kind AliFailureKind(const std::string& code, long httpStatus);

// Whether `code` refuses a record's TTL: QuotaExceeded.TTL.
bool IsAliTtlRefusal(const std::string& code);
// What a refused TTL means, for the reason: `sent` (the entry's ttl, or the
// record's own sent back; never "") is outside the edition's range.
std::string AliTtlRefusalCause(const RecordSpec& entry, const std::string& sent);

class AliDNS : public RecordFlow {
 public:
  // `http` must outlive the client. `apiUrl`: https://HOST[:PORT], without
  // a trailing "/".
  AliDNS(std::string accessKeyId, std::string accessKeySecret, std::string apiUrl, HttpClient& http,
         const ProviderOptions& options = {});

 private:
  // One action's exchange: the decoded reply, or the failure it came to.
  struct Exchange {
    ApiOutcome Outcome;
    AliReply Reply;
  };
  // `params` with the common ones and the signature, sent as `action`.
  Task<Exchange> call(const char* action, Form params, const AliRecordKey* keep);
  // `exchange`'s outcome, with the cause of a refused TTL (`sent`) added.
  static ApiOutcome withTtlCause(Exchange exchange, const RecordSpec& entry,
                                 const std::string& sent);
  // "AliDNS CODE：MESSAGE", blotted, with what a clock error means.
  std::string providerReason(const std::string& code, const std::string& message) const;
  // The flow's steps: DescribeSubDomainRecords, UpdateDomainRecord,
  // AddDomainRecord.
  Task<Listed> list(const RecordSpec& entry) override;
  Task<ApiOutcome> modify(const RecordSpec& entry, const ListedRecord& record,
                          const std::string& value) override;
  Task<ApiOutcome> create(const RecordSpec& entry, const std::string& value) override;

  const std::string accessKeyId_;
  const std::string accessKeySecret_;
  const std::string apiUrl_;
  HttpClient& http_;
  Secrets secrets_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_ALIDNS_CLIENT_H_
