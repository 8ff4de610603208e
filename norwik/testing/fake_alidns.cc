#include "norwik/testing/fake_alidns.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "norwik/base/form.h"
#include "norwik/providers/alidns/signature.h"

namespace norwik::testing {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr char kReplyType[] = "application/json;charset=utf-8";
constexpr char kRequestId[] = "5D3E1F2A-0000-4000-8000-000000000000";
constexpr long kClockSkew = 15 * 60;
constexpr long kLeastTtl = 600;
constexpr size_t kMostPageSize = 100;

void answer(httplib::Response& res, ordered_json body) {
  body["RequestId"] = kRequestId;
  res.status = 200;
  res.set_content(body.dump(), kReplyType);
}

void fail(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  const ordered_json body{{"RequestId", kRequestId},
                          {"HostId", "alidns.aliyuncs.com"},
                          {"Code", code},
                          {"Message", message},
                          {"Recommend", "https://api.aliyun.com/troubleshoot?q=" + code}};
  res.status = status;
  res.set_content(body.dump(), kReplyType);
}

// The Unix time of "YYYY-MM-DDThh:mm:ssZ"; -1 when it is not one.
long long unixTime(const std::string& stamp) {
  tm utc{};
  const char* end = strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  if (!end || *end != '\0') return -1;
  return static_cast<long long>(timegm(&utc));
}

}  // namespace

FakeAliDnsServer::FakeAliDnsServer(const TestCertificate& cert, std::string accessKeyId,
                                   std::string accessKeySecret)
    : FakeHttpsServer(cert, std::chrono::milliseconds(0)),
      accessKeyId_(std::move(accessKeyId)),
      accessKeySecret_(std::move(accessKeySecret)) {
  zones_["example.com"] = ExampleZone();
  server_->Post("/", handler([this](const httplib::Request& req, httplib::Response& res) {
                  serve(req, res);
                }));
  routeEverything();
  start();
}

std::vector<FakeAliDnsServer::Record> FakeAliDnsServer::ExampleZone() {
  return {{"1000001", "@", "NS", "ns1.alidns.com"},
          {"1000002", "home", "A", "192.0.2.10"},
          {"1000003", "home", "AAAA", "2001:db8::10"},
          {"1000004", "nas", "A", "192.0.2.11"}};
}

void FakeAliDnsServer::SetZone(const std::string& domain, std::vector<Record> records) {
  std::lock_guard lock(mu_);
  zones_[domain] = std::move(records);
}

void FakeAliDnsServer::SetError(const std::string& action, const std::string& code,
                                const std::string& message, int status) {
  std::lock_guard lock(mu_);
  if (code.empty()) {
    errors_.erase(action);
  } else {
    errors_[action] = {code, message, status};
  }
}

FakeAliDnsServer::Record FakeAliDnsServer::Find(const std::string& domain, const std::string& rr,
                                                const std::string& type,
                                                const std::string& line) const {
  std::lock_guard lock(mu_);
  auto zone = zones_.find(domain);
  if (zone == zones_.end()) return {};
  for (const Record& r : zone->second) {
    if (r.RR == rr && r.Type == type && (line.empty() || r.Line == line)) return r;
  }
  return {};
}

long FakeAliDnsServer::BadSignatures() const {
  std::lock_guard lock(mu_);
  return badSignatures_;
}

void FakeAliDnsServer::serve(const httplib::Request& req, httplib::Response& res) {
  // (Not a structured binding: clang 14 lets no lambda capture one.)
  Result<Form> decoded = DecodeForm(req.body);
  if (decoded.Err.Failed()) return fail(res, 400, "InvalidParameter", "The body is not a form.");
  const Form& params = decoded.Value;
  auto param = [&](const char* name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  std::lock_guard lock(mu_);
  // What the service checks of every request, in its order.
  for (const char* common : {"AccessKeyId", "Action", "Format", "SignatureMethod", "SignatureNonce",
                             "SignatureVersion", "Timestamp", "Version", "Signature"}) {
    if (param(common).empty()) {
      return fail(res, 400, "MissingParameter",
                  std::string("The input parameter \"") + common +
                      "\" that is mandatory for "
                      "processing this request is not supplied.");
    }
  }
  if (param("AccessKeyId") != accessKeyId_) {
    ++badSignatures_;
    return fail(res, 404, "InvalidAccessKeyId.NotFound", "Specified access key is not found.");
  }
  Form signedPart = params;
  signedPart.erase("Signature");
  if (param("SignatureMethod") != "HMAC-SHA1" || param("SignatureVersion") != "1.0" ||
      param("Signature") != AliSignature("POST", signedPart, accessKeySecret_)) {
    ++badSignatures_;
    return fail(res, 400, "SignatureDoesNotMatch",
                "Specified signature is not matched with our calculation.");
  }
  const long long stamp = unixTime(param("Timestamp"));
  if (stamp < 0 || std::llabs(static_cast<long long>(std::time(nullptr)) - stamp) > kClockSkew) {
    ++badSignatures_;
    return fail(res, 400, "InvalidTimeStamp.Expired",
                "Specified time stamp or date value is expired.");
  }
  if (!nonces_.insert(param("SignatureNonce")).second) {
    ++badSignatures_;
    return fail(res, 400, "SignatureNonceUsed", "Specified signature nonce was used already.");
  }
  if (param("Version") != "2015-01-09" || param("Format") != "JSON") {
    return fail(res, 400, "InvalidVersion", "Specified parameter Version is not valid.");
  }
  const std::string action = param("Action");
  if (auto scripted = errors_.find(action); scripted != errors_.end()) {
    return fail(res, scripted->second.Status, scripted->second.Code, scripted->second.Message);
  }
  auto ttlRefused = [&] {
    return params.count("TTL") && std::atol(param("TTL").c_str()) < kLeastTtl;
  };

  if (action == "DescribeSubDomainRecords") {
    const std::string domain = param("DomainName");
    auto zone = zones_.find(domain);
    if (zone == zones_.end()) {
      return fail(res, 400, "InvalidDomainName.NoExist",
                  "The specified domain name does not exist.");
    }
    const std::string sub = param("SubDomain");
    if (sub != domain && !(sub.size() > domain.size() && sub.ends_with("." + domain))) {
      return fail(res, 400, "InvalidParameter", "The specified SubDomain is invalid.");
    }
    // (Made in one expression: gcc 12 warns of an overlap that can't be in
    // an assignment of "@" under the sanitizers.)
    const std::string rr =
        sub == domain ? std::string("@") : sub.substr(0, sub.size() - domain.size() - 1);
    const size_t pageSize = params.count("PageSize") ? std::atol(param("PageSize").c_str()) : 20;
    const size_t pageNumber =
        params.count("PageNumber") ? std::atol(param("PageNumber").c_str()) : 1;
    if (pageSize < 1 || pageSize > kMostPageSize || pageNumber < 1) {
      return fail(res, 400, "InvalidPageSize", "The specified PageSize or PageNumber is invalid.");
    }
    std::vector<const Record*> matching;
    for (const Record& r : zone->second) {
      if (strcasecmp(r.RR.c_str(), rr.c_str()) != 0) continue;
      if (params.count("Type") && r.Type != param("Type")) continue;
      if (params.count("Line") && r.Line != param("Line")) continue;
      matching.push_back(&r);
    }
    ordered_json page = ordered_json::array();
    for (size_t i = (pageNumber - 1) * pageSize; i < matching.size() && i < pageNumber * pageSize;
         ++i) {
      const Record& r = *matching[i];
      page.push_back({{"Status", "ENABLE"},
                      {"Type", r.Type},
                      {"Remark", ""},
                      {"TTL", std::atol(r.Ttl.c_str())},
                      {"RecordId", r.Id},
                      {"Priority", 1},
                      {"RR", r.RR},
                      {"DomainName", domain},
                      {"Weight", 1},
                      {"Value", r.Value},
                      {"Line", r.Line},
                      {"Locked", false}});
    }
    return answer(res, {{"TotalCount", matching.size()},
                        {"PageSize", page.size()},
                        {"PageNumber", pageNumber},
                        {"DomainRecords", {{"Record", std::move(page)}}}});
  }
  if (action == "UpdateDomainRecord") {
    for (auto& [domain, records] : zones_) {
      for (Record& r : records) {
        if (r.Id != param("RecordId")) continue;
        if (ttlRefused()) {
          return fail(res, 400, "QuotaExceeded.TTL", "The TTL is out of range for this edition.");
        }
        Record changed{r.Id,
                       param("RR"),
                       param("Type"),
                       param("Value"),
                       params.count("Line") ? param("Line") : "default",
                       params.count("TTL") ? param("TTL") : "600"};
        if (changed.RR == r.RR && changed.Type == r.Type && changed.Value == r.Value &&
            changed.Line == r.Line && changed.Ttl == r.Ttl) {
          return fail(res, 409, "DomainRecordDuplicate", "The DNS record already exists.");
        }
        r = std::move(changed);
        return answer(res, {{"RecordId", r.Id}});
      }
    }
    return fail(res, 400, "DomainRecordNotBelongToUser",
                "The DNS record does not exist or does not belong to you.");
  }
  if (action == "AddDomainRecord") {
    auto zone = zones_.find(param("DomainName"));
    if (zone == zones_.end()) {
      return fail(res, 400, "InvalidDomainName.NoExist",
                  "The specified domain name does not exist.");
    }
    if (ttlRefused()) {
      return fail(res, 400, "QuotaExceeded.TTL", "The TTL is out of range for this edition.");
    }
    Record added{std::to_string(nextId_++),
                 param("RR"),
                 param("Type"),
                 param("Value"),
                 params.count("Line") ? param("Line") : "default",
                 params.count("TTL") ? param("TTL") : "600"};
    const bool duplicate =
        std::any_of(zone->second.begin(), zone->second.end(), [&](const Record& r) {
          return r.RR == added.RR && r.Type == added.Type && r.Value == added.Value &&
                 r.Line == added.Line;
        });
    if (duplicate) return fail(res, 409, "DomainRecordDuplicate", "The DNS record already exists.");
    zone->second.push_back(added);
    return answer(res, {{"RecordId", added.Id}});
  }
  fail(res, 404, "InvalidAction.NotFound",
       "Specified api is not found, please check your url and method.");
}

std::string FakeAliDnsConfig(const std::string& apiUrl, const std::string& ipUrl,
                             const std::string& ip6Url) {
  return std::string("[common]\nprovider = alidns\naccess_key_id = ") + kFakeAccessKeyId +
         "\naccess_key_secret = " + kFakeAccessKeySecret + "\napi_url = " + apiUrl +
         "\nip_url = " + ipUrl + "\nip6_url = " + ip6Url +
         "\n\n[domain<home>]\ndomain = example.com\nprefix = home\n"
         "\n[domain<home6>]\ndomain = example.com\nprefix = home\ntype = AAAA\n";
}

}  // namespace norwik::testing
