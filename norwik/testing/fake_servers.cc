#include "norwik/testing/fake_servers.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "norwik/base/form.h"
#include "norwik/testing/loopback.h"

namespace norwik::testing {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr char kReplyType[] = "text/html;charset=UTF-8";
constexpr char kCreatedAt[] = "2024-05-01 20:00:00";
// Idle connections stay open longer than the update period, as a real
// server's would, so that clients can keep them across runs.
constexpr time_t kKeepAliveSeconds = 120;
// Record.List without sub_domain answers this many records at most.
constexpr size_t kPageSize = 100;
// More failed logins than this within the ban window block logins.
constexpr long kFailedLoginsBeforeBan = 30;

// A thread pool that counts the connections handed to it.
class CountingQueue : public httplib::TaskQueue {
 public:
  // Each kept-alive connection holds a thread: enough for many overlapping
  // clients, some of them stalled by a fault.
  explicit CountingQueue(std::atomic<long>* count) : pool_(64), count_(count) {}
  void enqueue(std::function<void()> fn) override {
    ++*count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<long>* count_;
};

ordered_json status(const std::string& code, const std::string& message) {
  return {{"code", code}, {"message", message}, {"created_at", kCreatedAt}};
}

// The refusal of a TTL below the plan's least.
const ordered_json kTtlRefused = status("32", "记录的TTL值超出了限制");

void reply(httplib::Response& res, const ordered_json& body) {
  res.status = 200;  // the real service says 200 even for refusals
  res.set_content(body.dump(-1, ' ', true), kReplyType);
}

}  // namespace

bool HaveIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 sin6{};
  sin6.sin6_family = AF_INET6;
  sin6.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sin6), sizeof sin6) == 0;
  ::close(fd);
  return bound;
}

FakeHttpsServer::FakeHttpsServer(const TestCertificate& cert, std::chrono::milliseconds delay,
                                 int port, std::string host)
    : server_(std::make_unique<httplib::SSLServer>(cert.Cert.get(), cert.Key.get())),
      delay_(delay),
      port_(port),
      host_(std::move(host)) {
  server_->new_task_queue = [this] { return new CountingQueue(&connections_); };
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000000);
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
}

std::function<void(const httplib::Request&, httplib::Response&)> FakeHttpsServer::handler(
    std::function<void(const httplib::Request&, httplib::Response&)> route) {
  return [this, route = std::move(route)](const httplib::Request& req, httplib::Response& res) {
    if (!prelude(req, res) && route) route(req, res);
  };
}

void FakeHttpsServer::routeEverything() {
  for (auto add : {&httplib::Server::Get, &httplib::Server::Post, &httplib::Server::Put,
                   &httplib::Server::Patch}) {
    (server_.get()->*add)(".*", handler([](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
    }));
  }
}

FakeHttpsServer::~FakeHttpsServer() { stop(); }

FakePushServer::FakePushServer(const TestCertificate& cert, std::chrono::milliseconds delay)
    : FakeHttpsServer(cert, delay) {
  routeEverything();
  SetReply(200, "{}");
  start();
}

void FakePushServer::SetReply(long status, std::string body) {
  SetOverride([status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
    res.status = static_cast<int>(status);
    res.set_content(body, "application/json");
    return true;
  });
}

void FakeHttpsServer::stop() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeHttpsServer::start() {
  if (port_ == 0) {
    port_ = server_->bind_to_any_port(host_);
  } else if (!server_->bind_to_port(host_, port_)) {
    std::fprintf(stderr, "fake server: cannot listen on port %d\n", port_);
    std::abort();
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string FakeHttpsServer::Url() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return "https://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

std::vector<FakeHttpsServer::Request> FakeHttpsServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeHttpsServer::KeepRequests(bool keep) {
  std::lock_guard lock(mu_);
  keepRequests_ = keep;
}

void FakeHttpsServer::SetOverride(Override o) {
  std::lock_guard lock(mu_);
  override_ = std::move(o);
}

bool FakeHttpsServer::prelude(const httplib::Request& req, httplib::Response& res) {
  Override o;
  {
    std::lock_guard lock(mu_);
    // Counted once it is kept: a test that sees the count sees the request.
    ++requestCount_;
    o = override_;
    if (keepRequests_) {
      Request r{req.method, req.path, req.body, {}, {}, req.remote_port,
                std::chrono::steady_clock::now()};
      for (const auto& [name, value] : req.params) r.Query[name] = value;
      for (const auto& [name, value] : req.headers) {
        // httplib adds the peer's address as headers of its own; not sent.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT") {
          r.Headers[name] = value;
        }
      }
      requests_.push_back(std::move(r));
    }
  }
  if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
  return o && o(req, res);
}

FakeEchoServer::FakeEchoServer(const TestCertificate& cert, std::string address,
                               std::chrono::milliseconds delay, int port, std::string host)
    : FakeHttpsServer(cert, delay, port, std::move(host)), address_(std::move(address)) {
  server_->Get("/", handler([this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(addressMu_);
    res.set_content(address_ + "\n", "text/plain; charset=utf-8");
  }));
  routeEverything();
  start();
}

void FakeEchoServer::SetAddress(std::string address) {
  std::lock_guard lock(addressMu_);
  address_ = std::move(address);
}

std::vector<FakeDnspodServer::Record> FakeDnspodServer::ExampleZone() {
  return {{"1000001", "@", "NS", "f1g1ns1.dnspod.net."},
          {"1000002", "home", "A", "192.0.2.10"},
          {"1000003", "home", "AAAA", "2001:db8::10", "默认", "120"},
          {"1000004", "nas", "A", "192.0.2.11"}};
}

FakeDnspodServer::FakeDnspodServer(const TestCertificate& cert, std::string loginToken,
                                   std::chrono::milliseconds delay, int port, std::string host)
    : FakeHttpsServer(cert, delay, port, std::move(host)), loginToken_(std::move(loginToken)) {
  zones_["example.com"] = ExampleZone();
  server_->Post("/Record.List", handler([this](const httplib::Request& req,
                                               httplib::Response& res) { recordList(req, res); }));
  server_->Post("/Record.Ddns", handler([this](const httplib::Request& req,
                                               httplib::Response& res) { recordDdns(req, res); }));
  server_->Post("/Record.Modify",
                handler([this](const httplib::Request& req, httplib::Response& res) {
                  recordModify(req, res);
                }));
  server_->Post("/Record.Create",
                handler([this](const httplib::Request& req, httplib::Response& res) {
                  recordCreate(req, res);
                }));
  routeEverything();
  start();
}

void FakeDnspodServer::SetZone(const std::string& domain, std::vector<Record> records) {
  std::lock_guard lock(zonesMu_);
  zones_[domain] = std::move(records);
}

std::string FakeDnspodServer::Value(const std::string& domain, const std::string& name,
                                    const std::string& type, const std::string& line) const {
  return Find(domain, name, type, line).Value;
}

FakeDnspodServer::Record FakeDnspodServer::Find(const std::string& domain, const std::string& name,
                                                const std::string& type,
                                                const std::string& line) const {
  std::lock_guard lock(zonesMu_);
  auto zone = zones_.find(domain);
  if (zone == zones_.end()) return {};
  for (const Record& r : zone->second) {
    if (r.Name == name && r.Type == type && (line.empty() || r.Line == line)) return r;
  }
  return {};
}

void FakeDnspodServer::SetLeastTtl(long seconds) { leastTtl_ = seconds; }

bool FakeDnspodServer::belowLeastTtl(const std::map<std::string, std::string>& form) const {
  auto ttl = form.find("ttl");
  return ttl != form.end() && std::strtol(ttl->second.c_str(), nullptr, 10) < leastTtl_;
}

void FakeDnspodServer::SetBanTimes(std::chrono::milliseconds window,
                                   std::chrono::milliseconds length) {
  std::lock_guard lock(zonesMu_);
  banWindow_ = window;
  banLength_ = length;
}

std::vector<std::chrono::steady_clock::time_point> FakeDnspodServer::FailedLogins() const {
  std::lock_guard lock(zonesMu_);
  return failedLogins_;
}

bool FakeDnspodServer::EverBanned() const {
  std::lock_guard lock(zonesMu_);
  return everBanned_;
}

bool FakeDnspodServer::refusedLogin(const Form& form, httplib::Response& res) {
  std::lock_guard lock(zonesMu_);
  const auto now = std::chrono::steady_clock::now();
  if (now < bannedUntil_) {
    reply(res, {{"status", status("-8", "登录失败次数过多，帐号被暂时封禁")}});
    return true;
  }
  auto token = form.find("login_token");
  if (token != form.end() && token->second == loginToken_) return false;
  failedLogins_.push_back(now);
  const long recent = std::count_if(failedLogins_.begin(), failedLogins_.end(),
                                    [&](auto t) { return now - t <= banWindow_; });
  if (recent > kFailedLoginsBeforeBan) {
    bannedUntil_ = now + banLength_;
    everBanned_ = true;
    reply(res, {{"status", status("-8", "登录失败次数过多，帐号被暂时封禁")}});
    return true;
  }
  reply(res, {{"status", status("10002", "The login token ID is invalid")}});
  return true;
}

void FakeDnspodServer::recordList(const httplib::Request& req, httplib::Response& res) {
  Form form = DecodeForm(req.body).Value;
  if (refusedLogin(form, res)) return;
  std::lock_guard lock(zonesMu_);
  auto zone = zones_.find(form["domain"]);
  if (zone == zones_.end()) {
    return reply(res, {{"status", status("6", "域名ID错误")}});
  }
  // Narrowed by name and type when asked; else the first page.
  std::vector<const Record*> listed;
  for (const Record& r : zone->second) {
    if (form.count("sub_domain") && r.Name != form["sub_domain"]) continue;
    if (form.count("record_type") && r.Type != form["record_type"]) continue;
    if (!form.count("sub_domain") && listed.size() == kPageSize) break;
    listed.push_back(&r);
  }
  if (listed.empty()) return reply(res, {{"status", status("10", "No records")}});
  const std::string count = std::to_string(zone->second.size());
  ordered_json body = {
      {"status", status("1", "Action completed successful")},
      {"domain",
       {{"id", "12345678"}, {"name", zone->first}, {"punycode", zone->first},
        {"grade", "DP_Free"}, {"owner", "owner@example.com"}, {"ext_status", ""}, {"ttl", 600},
        {"min_ttl", 600}, {"dnspod_ns", {"f1g1ns1.dnspod.net", "f1g1ns2.dnspod.net"}},
        {"status", "enable"}}},
      {"info", {{"sub_domains", count}, {"record_total", count}}},
      {"records", ordered_json::array()},
  };
  for (const Record* listedRecord : listed) {
    const Record& r = *listedRecord;
    body["records"].push_back({{"id", r.Id}, {"ttl", r.Ttl}, {"value", r.Value},
                               {"enabled", "1"}, {"status", "enabled"},
                               {"updated_on", "2024-04-30 08:15:00"}, {"name", r.Name},
                               {"line", r.Line}, {"line_id", "0"}, {"type", r.Type},
                               {"weight", nullptr}, {"monitor_status", ""}, {"remark", ""},
                               {"use_aqb", "no"}, {"mx", "0"}});
  }
  reply(res, body);
}

void FakeDnspodServer::recordDdns(const httplib::Request& req, httplib::Response& res) {
  Form form = DecodeForm(req.body).Value;
  if (refusedLogin(form, res)) return;
  std::lock_guard lock(zonesMu_);
  auto zone = zones_.find(form["domain"]);
  if (zone != zones_.end()) {
    for (Record& r : zone->second) {
      if (r.Id == form["record_id"] && r.Name == form["sub_domain"] && r.Type == "A") {
        if (belowLeastTtl(form)) return reply(res, {{"status", kTtlRefused}});
        r.Value = form["value"];
        r.Ttl = form.count("ttl") ? form["ttl"] : "600";
        return reply(res, {{"status", status("1", "Action completed successful")},
                           {"record", {{"id", std::strtol(r.Id.c_str(), nullptr, 10)}, {"name", r.Name},
                                       {"value", r.Value}}}});
      }
    }
  }
  reply(res, {{"status", status("8", "记录ID错误")}});
}

void FakeDnspodServer::recordModify(const httplib::Request& req, httplib::Response& res) {
  Form form = DecodeForm(req.body).Value;
  if (refusedLogin(form, res)) return;
  for (const char* required :
       {"domain", "record_id", "sub_domain", "record_type", "record_line", "value"}) {
    if (!form.count(required)) {
      return reply(res, {{"status", status("2", std::string("缺少参数 ") + required)}});
    }
  }
  std::lock_guard lock(zonesMu_);
  auto zone = zones_.find(form["domain"]);
  if (zone == zones_.end()) return reply(res, {{"status", status("6", "域名ID错误")}});
  for (Record& r : zone->second) {
    if (r.Id != form["record_id"] || r.Name != form["sub_domain"]) continue;
    if (belowLeastTtl(form)) return reply(res, {{"status", kTtlRefused}});
    r.Type = form["record_type"];
    r.Line = form["record_line"];
    r.Value = form["value"];
    r.Ttl = form.count("ttl") ? form["ttl"] : "600";
    return reply(res, {{"status", status("1", "Action completed successful")},
                       {"record",
                        {{"id", std::strtol(r.Id.c_str(), nullptr, 10)}, {"name", r.Name},
                         {"value", r.Value}, {"status", "enable"}}}});
  }
  reply(res, {{"status", status("8", "记录ID错误")}});
}

void FakeDnspodServer::recordCreate(const httplib::Request& req, httplib::Response& res) {
  Form form = DecodeForm(req.body).Value;
  if (refusedLogin(form, res)) return;
  for (const char* required : {"domain", "sub_domain", "record_type", "record_line", "value"}) {
    if (!form.count(required)) {
      return reply(res, {{"status", status("2", std::string("缺少参数 ") + required)}});
    }
  }
  std::lock_guard lock(zonesMu_);
  auto zone = zones_.find(form["domain"]);
  if (zone == zones_.end()) return reply(res, {{"status", status("6", "域名ID错误")}});
  if (belowLeastTtl(form)) return reply(res, {{"status", kTtlRefused}});
  const std::string id = std::to_string(2000000 + zone->second.size());
  zone->second.push_back({id, form["sub_domain"], form["record_type"], form["value"],
                          form["record_line"], form.count("ttl") ? form["ttl"] : "600"});
  reply(res, {{"status", status("1", "Action completed successful")},
              {"record", {{"id", id}, {"name", form["sub_domain"]}, {"status", "enable"}}}});
}

std::string FakeConfig(const std::string& apiUrl, const std::string& ipUrl) {
  std::string token = kFakeLoginToken;
  return "[common]\nid = " + token.substr(0, token.find(',')) + "\ntoken = \"" +
         token.substr(token.find(',') + 1) + "\"\napi_url = " + apiUrl + "\nip_url = " + ipUrl +
         "\n\n[domain<home>]\ndomain = example.com\nprefix = home\n"
         "\n[domain<nas>]\ndomain = example.com\nprefix = nas\n";
}

int FreePort() {
  int port = 0;
  const int fd = BindLoopback(&port, /*listen=*/false);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace norwik::testing
