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

Task<Result<std::string>> DNSPod::PostFormRequest(const std::string& url, const Form& form) {
  HttpRequest request;
  request.Method = "POST";
  request.Url = url;
  request.Headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.Body = EncodeForm(form);
  request.Timeout = timeout_;
  request.MaxBody = kMaxApiBody;
  auto [response, err] = co_await http_.Do(std::move(request));
  if (err.Failed()) co_return {{}, err};
  co_return {std::move(response.Body), Error()};
}

Task<Error> DNSPod::GetRecordList(const std::string& domain) {
  Form form = publicRequest();
  form["domain"] = domain;
  auto [body, err] = co_await PostFormRequest(apiUrl_ + kRecordListPath, form);
  if (err.Failed()) co_return err;
  auto [list, decodeErr] = DecodeRecordList(body);
  if (decodeErr.Failed()) co_return decodeErr;
  if (list.Status.Code != kSuccessCode) co_return Error::Failure(list.Status.Message);
  recordList_[domain] = std::move(list);
  co_return Error();
}

const RecordList* DNSPod::CachedRecordList(const std::string& domain) const {
  auto it = recordList_.find(domain);
  return it == recordList_.end() ? nullptr : &it->second;
}

Task<Error> DNSPod::SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                                  const std::string& value) {
  const Error listErr = co_await GetRecordList(domain);
  if (listErr.Failed()) co_return listErr;
  // Another run may have stored a newer list for the zone since: use that
  // one. It is searched in place; what the update needs of the record is
  // copied into the form before the next wait, since a list stored meanwhile
  // replaces this one.
  const RecordList* list = CachedRecordList(domain);
  if (!list) co_return Error::Failure(kRecordNotFound);

  const RecordInfo* record = nullptr;
  for (const RecordInfo& r : list->Records) {
    if (r.Name == subDomain && r.Type == "A") {
      record = &r;
      break;
    }
  }
  if (!record || record->Id.empty()) co_return Error::Failure(kRecordNotFound);
  if (record->Value == value) co_return Error();

  Form form = publicRequest();
  form["domain"] = domain;
  form["record_id"] = record->Id;
  form["sub_domain"] = subDomain;
  form["record_line"] = record->Line;
  form["value"] = value;
  auto [body, err] = co_await PostFormRequest(apiUrl_ + kRecordDdnsPath, form);
  if (err.Failed()) co_return err;
  auto [reply, decodeErr] = DecodeDdnsReply(body);
  if (decodeErr.Failed()) co_return decodeErr;
  if (reply.Status.Code != kSuccessCode) co_return Error::Failure(kUpdateRecordError);
  co_return Error();
}

}  // namespace norwik
