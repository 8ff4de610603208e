#include "norwik/providers/dnspod/legacy.h"

#include <algorithm>
#include <utility>

#include "norwik/base/address.h"
#include "norwik/base/text.h"

namespace norwik {
namespace {

constexpr char kRecordListPath[] = "/Record.List";
constexpr char kRecordDdnsPath[] = "/Record.Ddns";
constexpr char kRecordModifyPath[] = "/Record.Modify";
constexpr char kRecordCreatePath[] = "/Record.Create";
constexpr char kSuccessCode[] = "1";
constexpr char kNoRecordsCode[] = "10";
constexpr const char* kAccountLevelCodes[] = {"-1", "-2", "-7", "-8", "83", "85", "10002"};

// The token part of "ID,TOKEN": a secret on its own too.
std::string tokenPart(const std::string& loginToken) {
  const size_t comma = loginToken.find(',');
  return comma == std::string::npos ? "" : loginToken.substr(comma + 1);
}

}  // namespace

bool IsAccountLevelCode(const std::string& code) {
  return std::find(std::begin(kAccountLevelCodes), std::end(kAccountLevelCodes), code) !=
         std::end(kAccountLevelCodes);
}

DNSPod::DNSPod(std::string loginToken, std::string apiUrl, HttpClient& http,
               const ProviderOptions& options)
    : RecordFlow(options),
      loginToken_(std::move(loginToken)),
      apiUrl_(std::move(apiUrl)),
      http_(http) {
  secrets_.Add(loginToken_);
  secrets_.Add(tokenPart(loginToken_));
}

Form DNSPod::publicRequest() const { return {{"login_token", loginToken_}, {"format", "json"}}; }

std::string DNSPod::withoutToken(const std::string& text) const { return secrets_.Blot(text); }

std::string DNSPod::providerReason(const std::string& code, const std::string& message) const {
  return "DNSPod " + withoutToken(code) + (message.empty() ? "" : "：" + withoutToken(message));
}

ApiOutcome DNSPod::transportFailure(const Error& err) const {
  return ApiOutcome::Failure(ApiOutcome::kEntryFailure, withoutToken(err.Text()));
}

ApiOutcome DNSPod::undecodable(const HttpResponse& reply, const Error& err) const {
  const std::string text = withoutToken(err.Text());
  return ApiOutcome::Failure(failureKind("", reply.Status),
                             "HTTP " + std::to_string(reply.Status) + "：" + text);
}

Task<Result<HttpResponse>> DNSPod::PostFormRequest(const std::string& url, const Form& form) {
  HttpRequest request;
  request.Method = HttpMethod::kPost;
  request.Url = url;
  request.Headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.Body = EncodeForm(form);
  request.Timeout = options_.Timeout;
  request.MaxBody = kMaxApiBody;
  co_return co_await http_.Do(std::move(request));
}

Task<ApiOutcome> DNSPod::GetRecordList(const std::string& domain, const std::string& subDomain,
                                       RecordType type) {
  Form form = publicRequest();
  form["domain"] = domain;
  form["sub_domain"] = subDomain;
  form["record_type"] = RecordTypeName(type);
  auto [reply, err] = co_await PostFormRequest(apiUrl_ + kRecordListPath, form);
  if (err.Failed()) co_return transportFailure(err);
  // Only the records this entry can use are kept (and cached).
  const RecordKey keep{subDomain, RecordTypeName(type)};
  auto [list, decodeErr] = DecodeRecordList(reply.Body, &keep);
  if (decodeErr.Failed()) co_return undecodable(reply, decodeErr);
  if (list.Status.Code != kSuccessCode) {
    const bool none = list.Status.Code == kNoRecordsCode;
    ApiOutcome::Kind kind = failureKind(list.Status.Code, reply.Status);
    if (none && kind == ApiOutcome::kEntryFailure) kind = ApiOutcome::kNotFound;
    co_return ApiOutcome::Failure(kind, providerReason(list.Status.Code, list.Status.Message));
  }
  recordList_[{domain, subDomain, type}] = std::move(list);
  co_return ApiOutcome();
}

const RecordList* DNSPod::CachedRecordList(const std::string& domain, const std::string& subDomain,
                                           RecordType type) const {
  auto it = recordList_.find({domain, subDomain, type});
  return it == recordList_.end() ? nullptr : &it->second;
}

std::optional<ListedRecord> DNSPod::cachedRecord(const RecordSpec& entry) const {
  const RecordList* list = CachedRecordList(entry.Zone, entry.Name, entry.Type);
  if (!list) return std::nullopt;
  std::vector<ListedRecord> named;
  for (const RecordInfo& r : list->Records) {
    if (EqualFoldAscii(r.Name, entry.Name) && EqualFoldAscii(r.Type, RecordTypeName(entry.Type))) {
      named.push_back(ToListedRecord(r));
    }
  }
  const ListedRecord* chosen = ChooseRecord(named, entry);
  if (!chosen || chosen->Id.empty()) return std::nullopt;
  return *chosen;
}

ApiOutcome::Kind DNSPod::failureKind(const std::string& code, long httpStatus) {
  return IsAccountLevelCode(code) || httpStatus == kTooManyRequests ? ApiOutcome::kAccountFailure
                                                                    : ApiOutcome::kEntryFailure;
}

Task<RecordFlow::Listed> DNSPod::list(const RecordSpec& entry) {
  Listed out;
  out.Outcome = co_await GetRecordList(entry.Zone, entry.Name, entry.Type);
  if (out.Outcome.Failed()) co_return out;
  // Another run may have stored a newer list for the name since: use that
  // one, copied before the next wait, since a list stored meanwhile replaces
  // it. A record without an id can't be changed: it counts as none.
  out.Record = cachedRecord(entry);
  co_return out;
}

bool DNSPod::holds(const ListedRecord& record, RecordType type, const std::string& value) const {
  if (type == RecordType::kA) return record.Value == value;
  // The stored text of an IPv6 address may not be canonical.
  const Result<std::string> held = CanonicalIp(record.Value);
  return !held.Err.Failed() && held.Value == value;
}

Task<ApiOutcome> DNSPod::modify(const RecordSpec& entry, const ListedRecord& record,
                                const std::string& value) {
  Form form = publicRequest();
  form["domain"] = entry.Zone;
  form["record_id"] = record.Id;
  form["sub_domain"] = entry.Name;
  form["record_line"] = record.Line;
  form["value"] = value;
  // Left out, the TTL would go back to the default, with Record.Ddns too.
  if (const std::string ttl = TtlToSend(entry, record); !ttl.empty()) form["ttl"] = ttl;
  if (entry.Type == RecordType::kA) {
    co_return co_await changeRecord(kRecordDdnsPath, std::move(form), entry);
  }
  form["record_type"] = RecordTypeName(entry.Type);
  co_return co_await changeRecord(kRecordModifyPath, std::move(form), entry);
}

Task<ApiOutcome> DNSPod::create(const RecordSpec& entry, const std::string& value) {
  Form form = publicRequest();
  form["domain"] = entry.Zone;
  form["sub_domain"] = entry.Name;
  form["record_type"] = RecordTypeName(entry.Type);
  form["record_line"] = entry.LineName();
  form["value"] = value;
  if (entry.Ttl > 0) form["ttl"] = std::to_string(entry.Ttl);
  co_return co_await changeRecord(kRecordCreatePath, std::move(form), entry);
}

Task<ApiOutcome> DNSPod::changeRecord(const char* path, Form form, const RecordSpec& entry) {
  auto [reply, err] = co_await PostFormRequest(apiUrl_ + path, form);
  if (err.Failed()) co_return transportFailure(err);
  auto [changed, decodeErr] = DecodeDdnsReply(reply.Body);
  if (decodeErr.Failed()) co_return undecodable(reply, decodeErr);
  if (const std::string& code = changed.Status.Code; code != kSuccessCode) {
    std::string reason = providerReason(code, changed.Status.Message);
    if (IsTtlRefusal(code) && !form["ttl"].empty()) {
      reason += "；" + TtlRefusalCause(entry, form["ttl"]);
    }
    co_return ApiOutcome::Failure(failureKind(code, reply.Status), std::move(reason));
  }
  co_return ApiOutcome();
}

}  // namespace norwik
