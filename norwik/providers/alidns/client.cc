#include "norwik/providers/alidns/client.h"

#include <charconv>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "norwik/base/address.h"
#include "norwik/providers/alidns/lines.h"
#include "norwik/providers/alidns/signature.h"

namespace norwik {
namespace {

constexpr char kDescribeSubDomainRecords[] = "DescribeSubDomainRecords";
constexpr char kUpdateDomainRecord[] = "UpdateDomainRecord";
constexpr char kAddDomainRecord[] = "AddDomainRecord";
constexpr char kMethod[] = "POST";
constexpr char kFormType[] = "application/x-www-form-urlencoded";

// `text` as a count; none when it is not a whole number.
std::optional<size_t> count(std::string_view text) {
  size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The name DescribeSubDomainRecords asks for: the zone itself for its apex.
std::string subDomain(const RecordSpec& entry) {
  return entry.Name == "@" ? entry.Zone : entry.FullName();
}

// Why a reply without an error is no answer of `action`: it lacks the
// RequestId that every reply carries, or what the action returns; "" when
// it is one.
std::string notAnAnswer(std::string_view action, const AliReply& reply) {
  if (reply.RequestId.empty()) return "reply decoding: no \"RequestId\"";
  if (action == kDescribeSubDomainRecords) {
    if (!reply.HasRecordList) {
      return "reply decoding: no \"DomainRecords\" object with a \"Record\" array";
    }
    if (!reply.HasTotalCount || !count(reply.TotalCount)) {
      return "reply decoding: no \"TotalCount\" that is a whole number";
    }
  } else if (reply.RecordId.empty()) {
    return "reply decoding: no \"RecordId\"";
  }
  return "";
}

bool isHttpSuccess(long status) { return status >= 200 && status <= 299; }

}  // namespace

ApiOutcome::Kind AliFailureKind(const std::string& code, long httpStatus) {
  const bool account = code.starts_with("InvalidAccessKeyId") || code == "SignatureDoesNotMatch" ||
                       code.starts_with("Forbidden") || code.starts_with("Throttling") ||
                       code.starts_with("InvalidTimeStamp") || code == "SignatureNonceUsed" ||
                       httpStatus == kTooManyRequests;
  return account ? ApiOutcome::kAccountFailure : ApiOutcome::kEntryFailure;
}

bool IsAliTtlRefusal(const std::string& code) { return code == "QuotaExceeded.TTL"; }

std::string AliTtlRefusalCause(const RecordSpec& entry, const std::string& sent) {
  const std::string what =
      entry.Ttl > 0 ? "ttl = " + std::to_string(entry.Ttl) : "the record's TTL " + sent;
  return what +
         " is outside what this AliDNS edition allows (the free edition's range is 600 to 86400)";
}

AliDNS::AliDNS(std::string accessKeyId, std::string accessKeySecret, std::string apiUrl,
               HttpClient& http, const ProviderOptions& options)
    : RecordFlow(options),
      accessKeyId_(std::move(accessKeyId)),
      accessKeySecret_(std::move(accessKeySecret)),
      apiUrl_(std::move(apiUrl)),
      http_(http) {
  secrets_.Add(accessKeySecret_);
  secrets_.Add(accessKeyId_);
}

std::string AliDNS::providerReason(const std::string& code, const std::string& message) const {
  std::string reason = "AliDNS " + secrets_.Blot(code);
  if (!message.empty()) reason += "：" + secrets_.Blot(message);
  if (code.starts_with("InvalidTimeStamp")) {
    reason += "（本机时钟与实际时间相差太多，请检查本机时钟）";
  } else if (code == "SignatureNonceUsed") {
    reason += "（请求的随机数被当作用过的，请检查本机时钟）";
  }
  return reason;
}

ApiOutcome AliDNS::withTtlCause(Exchange exchange, const RecordSpec& entry,
                                const std::string& sent) {
  ApiOutcome out = std::move(exchange.Outcome);
  if (out.Failed() && !sent.empty() && IsAliTtlRefusal(exchange.Reply.Code)) {
    out.Reason += "；" + AliTtlRefusalCause(entry, sent);
  }
  return out;
}

Task<AliDNS::Exchange> AliDNS::call(const char* action, Form params, const AliRecordKey* keep) {
  Exchange out;
  if (options_.BeforeRequest) co_await options_.BeforeRequest();
  auto [nonce, nonceErr] = AliNonce();
  if (nonceErr.Failed()) {
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, nonceErr.Text());
    co_return out;
  }
  params["AccessKeyId"] = accessKeyId_;
  params["Action"] = action;
  params["Format"] = "JSON";
  params["SignatureMethod"] = "HMAC-SHA1";
  params["SignatureNonce"] = std::move(nonce);
  params["SignatureVersion"] = "1.0";
  params["Timestamp"] = AliTimestamp(static_cast<int64_t>(std::time(nullptr)));
  params["Version"] = kAliDnsVersion;
  params["Signature"] = AliSignature(kMethod, params, accessKeySecret_);
  HttpRequest request;
  request.Method = HttpMethod::kPost;
  request.Url = apiUrl_ + "/";
  request.Headers = {std::string("Content-Type: ") + kFormType};
  // The key's id and the signature travel in the body, which no redirect
  // could carry on: a 3xx is a failure, never a hop.
  request.Body = AliCanonicalQuery(params);
  request.Timeout = options_.Timeout;
  request.MaxBody = kMaxApiBody;
  request.FollowRedirects = false;
  auto [reply, err] = co_await http_.Do(std::move(request));
  if (err.Failed()) {
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, secrets_.Blot(err.Text()));
    co_return out;
  }
  auto [decoded, decodeErr] = DecodeAliReply(reply.Body, keep);
  const std::string status = "HTTP " + std::to_string(reply.Status);
  if (decodeErr.Failed()) {
    out.Outcome = ApiOutcome::Failure(AliFailureKind("", reply.Status),
                                      status + "：" + secrets_.Blot(decodeErr.Text()));
    co_return out;
  }
  if (decoded.Failed()) {
    out.Outcome = ApiOutcome::Failure(AliFailureKind(decoded.Code, reply.Status),
                                      providerReason(decoded.Code, decoded.Message));
  } else if (!isHttpSuccess(reply.Status)) {
    out.Outcome = ApiOutcome::Failure(AliFailureKind("", reply.Status), status);
  } else if (const std::string why = notAnAnswer(action, decoded); !why.empty()) {
    // Not an answer, so neither a record nor its absence: nothing is
    // created or changed on it.
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, status + "：" + why);
    co_return out;
  }
  out.Reply = std::move(decoded);
  co_return out;
}

Task<RecordFlow::Listed> AliDNS::list(const RecordSpec& entry) {
  const std::string type = RecordTypeName(entry.Type);
  const AliRecordKey keep{entry.Name, type};
  Form params{{"DomainName", entry.Zone},
              {"SubDomain", subDomain(entry)},
              {"Type", type},
              {"PageSize", std::to_string(kAliPageSize)}};
  if (!entry.Line.empty()) params["Line"] = AliSentLine(entry.Line);
  Listed out;
  std::vector<ListedRecord> named;
  size_t seen = 0;
  // The next page while the first ones hold fewer than TotalCount says,
  // each with at least one record, up to kAliMaxPages.
  for (int page = 1; page <= kAliMaxPages; ++page) {
    params["PageNumber"] = std::to_string(page);
    Exchange listed = co_await call(kDescribeSubDomainRecords, params, &keep);
    if (listed.Outcome.Failed()) {
      out.Outcome = std::move(listed.Outcome);
      co_return out;
    }
    for (const AliRecord& r : listed.Reply.Records) {
      named.push_back({r.Id, r.Value, r.Ttl, AliListedLine(r.Line, entry)});
    }
    seen += listed.Reply.PageRecords;
    if (listed.Reply.PageRecords == 0 || seen >= *count(listed.Reply.TotalCount)) break;
  }
  const ListedRecord* chosen = ChooseRecord(named, entry);
  if (!chosen) co_return out;
  if (chosen->Id.empty()) {
    // A record is there, but not one that can be named: not found, and
    // never created beside it.
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, kRecordNotFound);
    co_return out;
  }
  out.Record = *chosen;
  co_return out;
}

Task<ApiOutcome> AliDNS::modify(const RecordSpec& entry, const ListedRecord& record,
                                const std::string& value) {
  Form params{{"RecordId", record.Id},
              {"RR", entry.Name},
              {"Type", RecordTypeName(entry.Type)},
              {"Value", value},
              {"Line", AliSentLine(record.Line)}};
  // Left out, the TTL would go back to the default.
  const std::string ttl = TtlToSend(entry, record);
  if (!ttl.empty()) params["TTL"] = ttl;
  Exchange changed = co_await call(kUpdateDomainRecord, std::move(params), nullptr);
  co_return withTtlCause(std::move(changed), entry, ttl);
}

Task<ApiOutcome> AliDNS::create(const RecordSpec& entry, const std::string& value) {
  Form params{{"DomainName", entry.Zone},
              {"RR", entry.Name},
              {"Type", RecordTypeName(entry.Type)},
              {"Value", value},
              {"Line", AliSentLine(entry.LineName())}};
  const std::string ttl = entry.Ttl > 0 ? std::to_string(entry.Ttl) : "";
  if (!ttl.empty()) params["TTL"] = ttl;
  Exchange created = co_await call(kAddDomainRecord, std::move(params), nullptr);
  co_return withTtlCause(std::move(created), entry, ttl);
}

}  // namespace norwik
