#include "norwik/testing/fake_api3.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "norwik/providers/dnspod/tc3.h"

namespace norwik::testing {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr char kReplyType[] = "application/json";
constexpr long kClockSkew = 300;

void answer(httplib::Response& res, ordered_json response) {
  response["RequestId"] = "5d9e8b4c-0000-4000-8000-000000000000";
  res.status = 200;  // errors too: the body says
  res.set_content(ordered_json{{"Response", std::move(response)}}.dump(), kReplyType);
}

void fail(httplib::Response& res, const std::string& code, const std::string& message) {
  answer(res, {{"Error", {{"Code", code}, {"Message", message}}}});
}

std::string text(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

FakeDnspodApi3Server::FakeDnspodApi3Server(const TestCertificate& cert, std::string secretId,
                                           std::string secretKey)
    : FakeHttpsServer(cert, std::chrono::milliseconds(0)),
      secretId_(std::move(secretId)),
      secretKey_(std::move(secretKey)) {
  zones_["example.com"] = FakeDnspodServer::ExampleZone();
  server_->Post("/", handler([this](const httplib::Request& req, httplib::Response& res) {
                  serve(req, res);
                }));
  routeEverything();
  start();
}

void FakeDnspodApi3Server::SetZone(const std::string& domain, std::vector<Record> records) {
  std::lock_guard lock(mu_);
  zones_[domain] = std::move(records);
}

void FakeDnspodApi3Server::SetError(const std::string& action, const std::string& code,
                                    const std::string& message) {
  std::lock_guard lock(mu_);
  if (code.empty()) {
    errors_.erase(action);
  } else {
    errors_[action] = {code, message};
  }
}

std::string FakeDnspodApi3Server::Value(const std::string& domain, const std::string& name,
                                        const std::string& type) const {
  std::lock_guard lock(mu_);
  auto zone = zones_.find(domain);
  if (zone == zones_.end()) return "";
  for (const Record& r : zone->second) {
    if (r.Name == name && r.Type == type) return r.Value;
  }
  return "";
}

long FakeDnspodApi3Server::BadSignatures() const {
  std::lock_guard lock(mu_);
  return badSignatures_;
}

void FakeDnspodApi3Server::serve(const httplib::Request& req, httplib::Response& res) {
  const std::string action = req.get_header_value("X-TC-Action");
  const std::string stamp = req.get_header_value("X-TC-Timestamp");
  const long long timestamp = std::atoll(stamp.c_str());
  const std::string host = req.get_header_value("Host");
  const std::string contentType = req.get_header_value("Content-Type");
  const Tc3Request signedPart{"dnspod", host, contentType, req.body, timestamp};
  const std::string authorization = req.get_header_value("Authorization");
  std::lock_guard lock(mu_);
  if (authorization.find("Credential=" + secretId_ + "/") == std::string::npos) {
    ++badSignatures_;
    return fail(res, "AuthFailure.SecretIdNotFound", "The SecretId is not found.");
  }
  if (std::llabs(static_cast<long long>(std::time(nullptr)) - timestamp) > kClockSkew) {
    ++badSignatures_;
    return fail(res, "AuthFailure.SignatureExpire", "Signature expired.");
  }
  if (authorization != Tc3Authorization(signedPart, secretId_, secretKey_)) {
    ++badSignatures_;
    return fail(res, "AuthFailure.SignatureFailure",
                "The provided credentials could not be validated.");
  }
  if (req.get_header_value("X-TC-Version") != "2021-03-23") {
    return fail(res, "InvalidParameter", "The version is not supported.");
  }
  if (auto scripted = errors_.find(action); scripted != errors_.end()) {
    return fail(res, scripted->second.first, scripted->second.second);
  }
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) return fail(res, "InvalidParameter", "The body is not JSON.");
  auto zone = zones_.find(text(body, "Domain"));
  if (zone == zones_.end()) {
    return fail(res, "InvalidParameterValue.DomainNotExists", "当前域名有误，请返回重新操作。");
  }
  std::vector<Record>& records = zone->second;

  if (action == "DescribeRecordList") {
    const std::string name = text(body, "Subdomain");
    const std::string type = text(body, "RecordType");
    ordered_json list = ordered_json::array();
    for (const Record& r : records) {
      if ((!name.empty() && r.Name != name) || (!type.empty() && r.Type != type)) continue;
      list.push_back({{"RecordId", std::atol(r.Id.c_str())}, {"Value", r.Value},
                      {"Status", "ENABLE"}, {"UpdatedOn", "2026-12-16 09:30:00"},
                      {"Name", r.Name}, {"Line", r.Line}, {"LineId", "0"}, {"Type", r.Type},
                      {"Weight", nullptr}, {"MonitorStatus", ""}, {"Remark", ""},
                      {"TTL", std::atol(r.Ttl.c_str())}, {"MX", 0}, {"DefaultNS", false}});
    }
    if (list.empty()) return fail(res, "ResourceNotFound.NoDataOfRecord", "记录列表为空。");
    return answer(res, {{"RecordCountInfo",
                         {{"SubdomainCount", list.size()}, {"ListCount", list.size()},
                          {"TotalCount", records.size()}}},
                        {"RecordList", std::move(list)}});
  }
  if (action == "ModifyDynamicDNS") {
    auto id = body.find("RecordId");
    if (id == body.end() || !id->is_number_unsigned()) {
      return fail(res, "InvalidParameter.RecordIdInvalid", "记录编号错误。");
    }
    for (Record& r : records) {
      if (std::atol(r.Id.c_str()) != id->get<long>() || r.Name != text(body, "SubDomain")) continue;
      r.Value = text(body, "Value");
      r.Line = text(body, "RecordLine");
      if (auto ttl = body.find("Ttl"); ttl != body.end() && ttl->is_number_unsigned()) {
        r.Ttl = std::to_string(ttl->get<long>());
      }
      return answer(res, {{"RecordId", id->get<long>()}});
    }
    return fail(res, "InvalidParameter.RecordIdInvalid", "记录编号错误。");
  }
  if (action == "CreateRecord") {
    const long id = nextId_++;
    records.push_back({std::to_string(id), text(body, "SubDomain"), text(body, "RecordType"),
                       text(body, "Value"), text(body, "RecordLine"), "600"});
    return answer(res, {{"RecordId", id}});
  }
  fail(res, "InvalidAction", "The action " + action + " is not found.");
}

std::string FakeApi3Config(const std::string& api3Url, const std::string& ipUrl,
                           const std::string& ip6Url) {
  return std::string("[common]\nsecret_id = ") + kFakeSecretId + "\nsecret_key = " +
         kFakeSecretKey + "\napi3_url = " + api3Url + "\nip_url = " + ipUrl +
         "\nip6_url = " + ip6Url +
         "\n\n[domain<home>]\ndomain = example.com\nprefix = home\n"
         "\n[domain<home6>]\ndomain = example.com\nprefix = home\ntype = AAAA\n";
}

}  // namespace norwik::testing
