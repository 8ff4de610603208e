#include "norwik/dnspod.h"

#include <utility>

namespace norwik {
namespace {

constexpr char kRecordListPath[] = "/Record.List";
constexpr char kRecordDdnsPath[] = "/Record.Ddns";
constexpr char kSuccessCode[] = "1";

}  // namespace

DNSPod::DNSPod(std::string loginToken, std::string apiUrl, HttpClient& http,
               std::chrono::milliseconds timeout)
    : LoginToken(std::move(loginToken)), apiUrl_(std::move(apiUrl)), http_(http),
      timeout_(timeout) {}

Form DNSPod::publicRequest() const { return {{"login_token", LoginToken}, {"format", "json"}}; }

Result<std::string> DNSPod::PostFormRequest(const std::string& url, const Form& form) {
  HttpRequest request;
  request.Method = "POST";
  request.Url = url;
  request.Headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.Body = EncodeForm(form);
  request.Timeout = timeout_;
  request.MaxBody = kMaxApiBody;
  auto [response, err] = http_.Do(request);
  if (err.Failed()) return {{}, err};
  return {std::move(response.Body), Error()};
}

Error DNSPod::GetRecordList(const std::string& domain) {
  Form form = publicRequest();
  form["domain"] = domain;
  auto [body, err] = PostFormRequest(apiUrl_ + kRecordListPath, form);
  if (err.Failed()) return err;
  auto [list, decodeErr] = DecodeRecordList(body);
  if (decodeErr.Failed()) return decodeErr;
  if (list.Status.Code != kSuccessCode) return Error::Failure(list.Status.Message);
  std::lock_guard lock(recordListMu_);
  recordList_[domain] = std::move(list);
  return Error();
}

std::optional<RecordList> DNSPod::CachedRecordList(const std::string& domain) const {
  std::lock_guard lock(recordListMu_);
  auto it = recordList_.find(domain);
  if (it == recordList_.end()) return std::nullopt;
  return it->second;
}

Error DNSPod::SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                            const std::string& value) {
  if (Error err = GetRecordList(domain); err.Failed()) return err;
  // Another run may have stored a newer list for the zone since: use that one.
  std::optional<RecordList> list = CachedRecordList(domain);
  if (!list) return Error::Failure(kRecordNotFound);

  const RecordInfo* record = nullptr;
  for (const RecordInfo& r : list->Records) {
    if (r.Name == subDomain && r.Type == "A") {
      record = &r;
      break;
    }
  }
  if (!record || record->Id.empty()) return Error::Failure(kRecordNotFound);
  if (record->Value == value) return Error();

  Form form = publicRequest();
  form["domain"] = domain;
  form["record_id"] = record->Id;
  form["sub_domain"] = subDomain;
  form["record_line"] = record->Line;
  form["value"] = value;
  auto [body, err] = PostFormRequest(apiUrl_ + kRecordDdnsPath, form);
  if (err.Failed()) return err;
  auto [reply, decodeErr] = DecodeDdnsReply(body);
  if (decodeErr.Failed()) return decodeErr;
  if (reply.Status.Code != kSuccessCode) return Error::Failure(kUpdateRecordError);
  return Error();
}

}  // namespace norwik
