#include "norwik/providers/dnspod/api3.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "norwik/base/address.h"
#include "norwik/base/json_writer.h"
#include "norwik/base/url.h"
#include "norwik/providers/dnspod/tc3.h"

namespace norwik {
namespace {

constexpr char kDescribeRecordList[] = "DescribeRecordList";
constexpr char kModifyDynamicDns[] = "ModifyDynamicDNS";
constexpr char kCreateRecord[] = "CreateRecord";

// A record id or TTL as the JSON number API 3.0 takes; none when `text` is
// not a whole number.
std::optional<uint64_t> whole(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// The bodies of the three actions.
std::string listBody(const std::string& domain, const std::string& subDomain, RecordType type) {
  return JsonText(nlohmann::json{
      {"Domain", domain}, {"Subdomain", subDomain}, {"RecordType", RecordTypeName(type)}});
}

std::string modifyBody(const RecordSpec& entry, uint64_t id, const ListedRecord& record,
                       const std::string& value) {
  nlohmann::json body{{"Domain", entry.Zone},
                      {"SubDomain", entry.Name},
                      {"RecordId", id},
                      {"RecordLine", record.Line},
                      {"Value", value}};
  // Left out, the TTL would go back to the default.
  if (const std::optional<uint64_t> ttl = whole(TtlToSend(entry, record))) body["Ttl"] = *ttl;
  return JsonText(body);
}

std::string createBody(const RecordSpec& entry, const std::string& value) {
  nlohmann::json body{{"Domain", entry.Zone},
                      {"SubDomain", entry.Name},
                      {"RecordType", RecordTypeName(entry.Type)},
                      {"RecordLine", entry.LineName()},
                      {"Value", value}};
  if (entry.Ttl > 0) body["TTL"] = entry.Ttl;
  return JsonText(body);
}

}  // namespace

// `exchange`'s outcome, the cause added to a refused TTL (`sent`).
ApiOutcome DNSPodApi3::withTtlCause(Exchange exchange, const RecordSpec& entry,
                                    const std::string& sent) {
  ApiOutcome out = std::move(exchange.Outcome);
  if (out.Failed() && !sent.empty() && IsTtlRefusal(exchange.Reply.Error.Code)) {
    out.Reason += "；" + TtlRefusalCause(entry, sent);
  }
  return out;
}

namespace {

// Why a reply without an error is no answer of `action`: it lacks the
// RequestId that every reply carries, or the member the action returns; ""
// when it is one.
std::string notAnAnswer(std::string_view action, const Api3Reply& reply) {
  if (reply.RequestId.empty()) return "reply decoding: no \"RequestId\" in \"Response\"";
  if (action == kDescribeRecordList) {
    if (!reply.HasRecordList) return "reply decoding: no \"RecordList\" array in \"Response\"";
  } else if (reply.RecordId.empty()) {
    return "reply decoding: no \"RecordId\" in \"Response\"";
  }
  return "";
}

}  // namespace

ApiOutcome::Kind Api3FailureKind(const std::string& code, long httpStatus) {
  // The caller's address refused by the account's allow or deny list, in
  // whichever group the service files it.
  const bool addressRefused = code.find("IpNotInWhitelist") != std::string::npos ||
                              code.find("IpInBlacklist") != std::string::npos;
  const bool account = code.starts_with("AuthFailure") ||
                       code.starts_with("UnauthorizedOperation") ||
                       code.starts_with("RequestLimitExceeded") ||
                       code == "FailedOperation.FrequencyLimit" ||
                       code == "FailedOperation.AccountIsLocked" || addressRefused ||
                       httpStatus == kTooManyRequests;
  return account ? ApiOutcome::kAccountFailure : ApiOutcome::kEntryFailure;
}

bool IsApi3NotFound(const std::string& code) {
  return code == "ResourceNotFound.NoDataOfRecord" || code == "InvalidParameter.RecordIdInvalid";
}

DNSPodApi3::DNSPodApi3(std::string secretId, std::string secretKey, std::string apiUrl,
                       HttpClient& http, const ProviderOptions& options)
    : RecordFlow(options),
      secretId_(std::move(secretId)),
      secretKey_(std::move(secretKey)),
      apiUrl_(std::move(apiUrl)),
      host_(SplitUrl(apiUrl_).Authority),
      http_(http) {
  secrets_.Add(secretKey_);
  secrets_.Add(secretId_);
}

std::string DNSPodApi3::providerReason(const std::string& code,
                                       const std::string& message) const {
  std::string reason = "DNSPod " + secrets_.Blot(code);
  if (!message.empty()) reason += "：" + secrets_.Blot(message);
  if (code == "AuthFailure.SignatureExpire") reason += "（本机时钟与实际相差超过 5 分钟）";
  return reason;
}

Task<DNSPodApi3::Exchange> DNSPodApi3::call(const char* action, std::string body,
                                            const RecordKey* keep) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const Tc3Request signed_{kApi3Service, host_, kApi3ContentType, body, now};
  HttpRequest request;
  request.Method = HttpMethod::kPost;
  request.Url = apiUrl_ + "/";
  request.Headers = {
      std::string("Content-Type: ") + kApi3ContentType,
      "Host: " + host_,
      std::string("X-TC-Action: ") + action,
      std::string("X-TC-Version: ") + kApi3Version,
      "X-TC-Timestamp: " + std::to_string(now),
      "Authorization: " + Tc3Authorization(signed_, secretId_, secretKey_),
  };
  // What the signature speaks for never goes to another origin.
  request.OriginOnlyHeaders = {"Authorization", "X-TC-Action", "X-TC-Version", "X-TC-Timestamp"};
  request.Body = std::move(body);
  request.Timeout = options_.Timeout;
  request.MaxBody = kMaxApiBody;
  // The signature and the SecretId stay with the API: a redirect is a
  // failure, never a hop.
  request.FollowRedirects = false;
  Exchange out;
  auto [reply, err] = co_await http_.Do(std::move(request));
  if (err.Failed()) {
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, secrets_.Blot(err.Text()));
    co_return out;
  }
  auto [decoded, decodeErr] = DecodeApi3Reply(reply.Body, keep);
  if (decodeErr.Failed()) {
    out.Outcome = ApiOutcome::Failure(
        Api3FailureKind("", reply.Status),
        "HTTP " + std::to_string(reply.Status) + "：" + secrets_.Blot(decodeErr.Text()));
    co_return out;
  }
  if (decoded.Failed()) {
    const std::string& code = decoded.Error.Code;
    const bool none = IsApi3NotFound(code);
    ApiOutcome::Kind kind = Api3FailureKind(code, reply.Status);
    if (none && kind == ApiOutcome::kEntryFailure) kind = ApiOutcome::kNotFound;
    out.Outcome = ApiOutcome::Failure(kind, providerReason(code, decoded.Error.Message));
  } else if (reply.Status < 200 || reply.Status > 299) {
    out.Outcome = ApiOutcome::Failure(Api3FailureKind("", reply.Status),
                                      "HTTP " + std::to_string(reply.Status));
  } else if (const std::string why = notAnAnswer(action, decoded); !why.empty()) {
    // Not an answer, so neither a record nor its absence: nothing is
    // created or changed on it.
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure,
                                      "HTTP " + std::to_string(reply.Status) + "：" + why);
    co_return out;
  }
  out.Reply = std::move(decoded);
  co_return out;
}

Task<RecordFlow::Listed> DNSPodApi3::list(const RecordSpec& entry) {
  const RecordKey keep{entry.Name, RecordTypeName(entry.Type)};
  Exchange listed =
      co_await call(kDescribeRecordList, listBody(entry.Zone, entry.Name, entry.Type), &keep);
  Listed out;
  out.Outcome = std::move(listed.Outcome);
  // The entry's record among those of the name and type (the decoder kept
  // only those).
  if (out.Outcome.Failed()) co_return out;
  std::vector<ListedRecord> named;
  for (const RecordInfo& r : listed.Reply.Records) named.push_back(ToListedRecord(r));
  const ListedRecord* chosen = ChooseRecord(named, entry);
  if (!chosen) co_return out;
  if (!whole(chosen->Id)) {
    // A record is there, but not one this API can name: not found, and
    // never created beside it.
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, kRecordNotFound);
    co_return out;
  }
  out.Record = *chosen;
  co_return out;
}

Task<ApiOutcome> DNSPodApi3::modify(const RecordSpec& entry, const ListedRecord& record,
                                    const std::string& value) {
  std::string body = modifyBody(entry, *whole(record.Id), record, value);
  Exchange changed = co_await call(kModifyDynamicDns, std::move(body), nullptr);
  co_return withTtlCause(std::move(changed), entry, TtlToSend(entry, record));
}

Task<ApiOutcome> DNSPodApi3::create(const RecordSpec& entry, const std::string& value) {
  Exchange created = co_await call(kCreateRecord, createBody(entry, value), nullptr);
  co_return withTtlCause(std::move(created), entry,
                         entry.Ttl > 0 ? std::to_string(entry.Ttl) : std::string());
}

}  // namespace norwik
