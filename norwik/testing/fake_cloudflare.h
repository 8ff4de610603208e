// norwik/testing/fake_cloudflare.h
//
// A loopback stand-in for Cloudflare's API v4 under /client/v4, over zones
// held in memory: GET /zones?name=, GET /zones/ID/dns_records?type=&name=,
// PATCH /zones/ID/dns_records/RID (changing only the fields sent, as the
// service does) and POST /zones/ID/dns_records. Every reply is the
// service's envelope; a request without the right bearer token is refused
// with HTTP 403 and code 10000, a TTL other than 1 or 60 to 86400 with
// HTTP 400 and code 1004 with 9021 in its chain, an unknown zone id with
// 7003. A test can script a refusal for a kind of request. Thread-safe.
#ifndef NORWIK_NORWIK_TESTING_FAKE_CLOUDFLARE_H_
#define NORWIK_NORWIK_TESTING_FAKE_CLOUDFLARE_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "norwik/testing/fake_servers.h"

namespace norwik::testing {

inline constexpr char kFakeCloudflareToken[] = "fakeCloudflareToken_0123456789abcdefABCD";
inline constexpr char kFakeZoneId[] = "023e105f4ecef8ad9ca31a8372d0c353";

class FakeCloudflareServer : public FakeHttpsServer {
 public:
  struct Record {
    std::string Id;
    std::string Name;  // the full name: "home.example.com"
    std::string Type;
    std::string Content;
    long Ttl = 1;
    bool Proxied = false;
    std::string Comment{};
  };
  // The kinds of request that SetError scripts.
  enum Kind { kZones, kList, kChange, kCreate };

  // Starts with the zone example.com (kFakeZoneId) of ExampleZone().
  explicit FakeCloudflareServer(const TestCertificate& cert,
                                std::string token = kFakeCloudflareToken);
  ~FakeCloudflareServer() override { stop(); }

  // The API's base URL: Url() + "/client/v4".
  std::string ApiUrl() const;

  // The A records "home" (192.0.2.10, proxied, with a comment) and "nas"
  // (192.0.2.11), an AAAA record "home" (2001:db8::10, TTL 120) and a
  // CNAME "www".
  static std::vector<Record> ExampleZone();

  // Zone `domain` with id `id` holds `records` from now on.
  void SetZone(const std::string& domain, const std::string& id, std::vector<Record> records);
  // From now on requests of `kind` are refused with `status` and `code`
  // (0 to stop).
  void SetError(Kind kind, long status, int code = 0, const std::string& message = "scripted");
  // The first record named `name` (the full name) of type `type`; an empty
  // one if none.
  Record Find(const std::string& name, const std::string& type = "A") const;

 private:
  void zones(const httplib::Request& req, httplib::Response& res);
  void list(const httplib::Request& req, httplib::Response& res);
  void change(const httplib::Request& req, httplib::Response& res);
  void create(const httplib::Request& req, httplib::Response& res);
  // Answers a request without the token, or of a kind scripted to fail;
  // true when it did.
  bool refused(const httplib::Request& req, Kind kind, httplib::Response& res) const;
  // The zone of id `id`; null when there is none. mu_ must be held.
  std::vector<Record>* zoneOf(const std::string& id);

  const std::string token_;
  mutable std::mutex mu_;
  struct Zone {
    std::string Id;
    std::vector<Record> Records;
  };
  std::map<std::string, Zone> zones_;  // by name; guarded by mu_
  struct Scripted {
    long Status;
    int Code;
    std::string Message;
  };
  std::map<Kind, Scripted> errors_;  // guarded by mu_
  long nextId_ = 1;                  // guarded by mu_
};

// A configuration for the zone example.com of the fake Cloudflare at
// `apiUrl` (with the fake's token): entries "home" (A) and "home6" (AAAA)
// of home.example.com, with these echo URLs.
std::string FakeCloudflareConfig(const std::string& apiUrl, const std::string& ipUrl,
                                 const std::string& ip6Url);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FAKE_CLOUDFLARE_H_
