#include "norwik/testing/fake_cloudflare.h"

#include <httplib.h>
#include <strings.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace norwik::testing {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr char kReplyType[] = "application/json";
constexpr char kApiPath[] = "/client/v4";

void answer(httplib::Response& res, ordered_json result, long status = 200) {
  res.status = static_cast<int>(status);
  ordered_json body{{"success", true},
                    {"errors", ordered_json::array()},
                    {"messages", ordered_json::array()},
                    {"result", std::move(result)}};
  if (body["result"].is_array()) {
    const size_t n = body["result"].size();
    body["result_info"] = {{"page", 1}, {"per_page", 100}, {"count", n}, {"total_count", n}};
  }
  res.set_content(body.dump(), kReplyType);
}

void fail(httplib::Response& res, long status, int code, const std::string& message,
          ordered_json chain = nullptr) {
  ordered_json error{{"code", code}, {"message", message}};
  if (!chain.is_null()) error["error_chain"] = std::move(chain);
  res.status = static_cast<int>(status);
  res.set_content(ordered_json{{"success", false},
                               {"errors", ordered_json::array({error})},
                               {"messages", ordered_json::array()},
                               {"result", nullptr}}
                      .dump(),
                  kReplyType);
}

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

ordered_json shown(const FakeCloudflareServer::Record& r, const std::string& zone) {
  return {{"id", r.Id},
          {"zone_id", kFakeZoneId},
          {"zone_name", zone},
          {"name", r.Name},
          {"type", r.Type},
          {"content", r.Content},
          {"proxiable", true},
          {"proxied", r.Proxied},
          {"ttl", r.Ttl},
          {"locked", false},
          {"meta", {{"auto_added", false}, {"source", "primary"}}},
          {"comment", r.Comment.empty() ? ordered_json(nullptr) : ordered_json(r.Comment)},
          {"tags", ordered_json::array()},
          {"created_on", "2026-01-02T03:04:05.000000Z"},
          {"modified_on", "2026-01-02T03:04:05.000000Z"}};
}

// Whether a TTL of `body` is one Cloudflare takes (1, or 60 to 86400); true
// when it sends none.
bool ttlTaken(const nlohmann::json& body) {
  auto ttl = body.find("ttl");
  if (ttl == body.end()) return true;
  if (!ttl->is_number_integer()) return false;
  const long seconds = ttl->get<long>();
  return seconds == 1 || (seconds >= 60 && seconds <= 86400);
}

void refuseTtl(httplib::Response& res) {
  fail(res, 400, 1004, "DNS Validation Error",
       ordered_json::array({{{"code", 9021},
                             {"message",
                              "Invalid TTL. Must be between 60 and 86400 seconds, or 1 "
                              "for Automatic."}}}));
}

}  // namespace

FakeCloudflareServer::FakeCloudflareServer(const TestCertificate& cert, std::string token)
    : FakeHttpsServer(cert, std::chrono::milliseconds(0)), token_(std::move(token)) {
  zones_["example.com"] = {kFakeZoneId, ExampleZone()};
  const std::string api = kApiPath;
  auto route =
      [this](void (FakeCloudflareServer::*serve)(const httplib::Request&, httplib::Response&)) {
        return handler([this, serve](const httplib::Request& req, httplib::Response& res) {
          (this->*serve)(req, res);
        });
      };
  server_->Get(api + "/zones", route(&FakeCloudflareServer::zones));
  server_->Get(api + "/zones/([^/]+)/dns_records", route(&FakeCloudflareServer::list));
  server_->Patch(api + "/zones/([^/]+)/dns_records/([^/]+)", route(&FakeCloudflareServer::change));
  server_->Post(api + "/zones/([^/]+)/dns_records", route(&FakeCloudflareServer::create));
  routeEverything();
  start();
}

std::string FakeCloudflareServer::ApiUrl() const { return Url() + kApiPath; }

std::vector<FakeCloudflareServer::Record> FakeCloudflareServer::ExampleZone() {
  return {{"a0000000000000000000000000000001", "home.example.com", "A", "192.0.2.10", 1, true,
           "the router"},
          {"a0000000000000000000000000000002", "home.example.com", "AAAA", "2001:db8::10", 120},
          {"a0000000000000000000000000000003", "nas.example.com", "A", "192.0.2.11", 300},
          {"a0000000000000000000000000000004", "www.example.com", "CNAME", "home.example.com", 1}};
}

void FakeCloudflareServer::SetZone(const std::string& domain, const std::string& id,
                                   std::vector<Record> records) {
  std::lock_guard lock(mu_);
  zones_[domain] = {id, std::move(records)};
}

void FakeCloudflareServer::SetError(Kind kind, long status, int code, const std::string& message) {
  std::lock_guard lock(mu_);
  if (status == 0) {
    errors_.erase(kind);
  } else {
    errors_[kind] = {status, code, message};
  }
}

FakeCloudflareServer::Record FakeCloudflareServer::Find(const std::string& name,
                                                        const std::string& type) const {
  std::lock_guard lock(mu_);
  for (const auto& [domain, zone] : zones_) {
    for (const Record& r : zone.Records) {
      if (sameName(r.Name, name) && r.Type == type) return r;
    }
  }
  return {};
}

bool FakeCloudflareServer::refused(const httplib::Request& req, Kind kind,
                                   httplib::Response& res) const {
  if (req.get_header_value("Authorization") != "Bearer " + token_) {
    fail(res, 403, 10000, "Authentication error");
    return true;
  }
  auto scripted = errors_.find(kind);
  if (scripted == errors_.end()) return false;
  fail(res, scripted->second.Status, scripted->second.Code, scripted->second.Message);
  return true;
}

std::vector<FakeCloudflareServer::Record>* FakeCloudflareServer::zoneOf(const std::string& id) {
  for (auto& [domain, zone] : zones_) {
    if (zone.Id == id) return &zone.Records;
  }
  return nullptr;
}

void FakeCloudflareServer::zones(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  if (refused(req, kZones, res)) return;
  const std::string name = req.get_param_value("name");
  ordered_json found = ordered_json::array();
  for (const auto& [domain, zone] : zones_) {
    if (!name.empty() && !sameName(domain, name)) continue;
    found.push_back({{"id", zone.Id},
                     {"name", domain},
                     {"status", "active"},
                     {"paused", false},
                     {"type", "full"},
                     {"account", {{"id", "f0000000000000000000000000000000"}, {"name", "me"}}},
                     {"permissions", ordered_json::array({"#dns_records:edit", "#zone:read"})}});
  }
  answer(res, std::move(found));
}

void FakeCloudflareServer::list(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  if (refused(req, kList, res)) return;
  const std::string id = req.matches[1];
  std::vector<Record>* records = zoneOf(id);
  if (!records) {
    return fail(res, 400, 7003,
                "Could not route to /zones/" + id +
                    "/dns_records, perhaps your object identifier is invalid?");
  }
  const std::string name = req.get_param_value("name");
  const std::string type = req.get_param_value("type");
  std::string zone;
  for (const auto& [domain, z] : zones_) {
    if (z.Id == id) zone = domain;
  }
  ordered_json found = ordered_json::array();
  for (const Record& r : *records) {
    if ((!name.empty() && !sameName(r.Name, name)) || (!type.empty() && r.Type != type)) continue;
    found.push_back(shown(r, zone));
  }
  answer(res, std::move(found));
}

void FakeCloudflareServer::change(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  if (refused(req, kChange, res)) return;
  std::vector<Record>* records = zoneOf(req.matches[1]);
  if (!records) return fail(res, 400, 7003, "Could not route to the zone");
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) return fail(res, 400, 9207, "Request body is invalid.");
  if (!ttlTaken(body)) return refuseTtl(res);
  for (Record& r : *records) {
    if (r.Id != req.matches[2]) continue;
    // Only the fields sent change.
    if (auto content = body.find("content"); content != body.end() && content->is_string()) {
      r.Content = content->get<std::string>();
    }
    if (auto ttl = body.find("ttl"); ttl != body.end()) r.Ttl = ttl->get<long>();
    if (auto proxied = body.find("proxied"); proxied != body.end() && proxied->is_boolean()) {
      r.Proxied = proxied->get<bool>();
    }
    if (auto comment = body.find("comment"); comment != body.end() && comment->is_string()) {
      r.Comment = comment->get<std::string>();
    }
    // A proxied record's TTL is automatic, whatever was sent.
    if (r.Proxied) r.Ttl = 1;
    return answer(res, shown(r, ""));
  }
  fail(res, 404, 81044, "Record does not exist.");
}

void FakeCloudflareServer::create(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  if (refused(req, kCreate, res)) return;
  std::vector<Record>* records = zoneOf(req.matches[1]);
  if (!records) return fail(res, 400, 7003, "Could not route to the zone");
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("type") || !body["type"].is_string() ||
      !body.contains("name") || !body["name"].is_string() || !body.contains("content") ||
      !body["content"].is_string()) {
    return fail(res, 400, 9207, "Request body is invalid.");
  }
  if (!ttlTaken(body)) return refuseTtl(res);
  Record made;
  char id[40];
  std::snprintf(id, sizeof id, "c%031ld", nextId_++);
  made.Id = id;
  made.Name = body["name"].get<std::string>();
  made.Type = body["type"].get<std::string>();
  made.Content = body["content"].get<std::string>();
  if (auto ttl = body.find("ttl"); ttl != body.end()) made.Ttl = ttl->get<long>();
  if (auto proxied = body.find("proxied"); proxied != body.end() && proxied->is_boolean()) {
    made.Proxied = proxied->get<bool>();
  }
  if (made.Proxied) made.Ttl = 1;
  for (const Record& r : *records) {
    if (sameName(r.Name, made.Name) && r.Type == made.Type && r.Content == made.Content) {
      return fail(res, 400, 81057, "Record already exists.");
    }
  }
  records->push_back(made);
  answer(res, shown(made, ""));
}

std::string FakeCloudflareConfig(const std::string& apiUrl, const std::string& ipUrl,
                                 const std::string& ip6Url) {
  return std::string("[common]\nprovider = cloudflare\napi_token = ") + kFakeCloudflareToken +
         "\napi_url = " + apiUrl + "\nip_url = " + ipUrl + "\nip6_url = " + ip6Url +
         "\n\n[domain<home>]\ndomain = example.com\nprefix = home\n"
         "\n[domain<home6>]\ndomain = example.com\nprefix = home\ntype = AAAA\n";
}

}  // namespace norwik::testing
