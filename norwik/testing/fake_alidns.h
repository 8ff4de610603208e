// norwik/testing/fake_alidns.h
//
// A loopback stand-in for AliDNS's RPC API (2015-01-09): a POST of a form to
// "/" with Action DescribeSubDomainRecords, UpdateDomainRecord or
// AddDomainRecord over zones held in memory. Every request's signature
// (version 1.0, HMAC-SHA1) is recomputed from what arrived, its timestamp
// must be within 15 minutes and its nonce new, as the service checks them;
// errors come as the service writes them, {"RequestId", "HostId", "Code",
// "Message", "Recommend"}, with a 4xx status. Lists page as PageNumber and
// PageSize (100 at most) say; a TTL below the free edition's 600 is refused
// (QuotaExceeded.TTL), and so is a change or creation that would make a
// record like one already there (DomainRecordDuplicate). A test can script
// an error for an action. Thread-safe.
#ifndef NORWIK_NORWIK_TESTING_FAKE_ALIDNS_H_
#define NORWIK_NORWIK_TESTING_FAKE_ALIDNS_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "norwik/testing/fake_servers.h"

namespace norwik::testing {

inline constexpr char kFakeAccessKeyId[] = "LTAI5tFakeAccessKeyId01";
inline constexpr char kFakeAccessKeySecret[] = "fakeAccessKeySecret+/0123456789";

class FakeAliDnsServer : public FakeHttpsServer {
 public:
  struct Record {
    std::string Id;
    std::string RR;
    std::string Type;
    std::string Value;
    std::string Line = "default";
    std::string Ttl = "600";
  };

  // Starts with the zone example.com of ExampleZone().
  explicit FakeAliDnsServer(const TestCertificate& cert, std::string accessKeyId = kFakeAccessKeyId,
                            std::string accessKeySecret = kFakeAccessKeySecret);
  ~FakeAliDnsServer() override { stop(); }

  // An NS record, the A records "home" (192.0.2.10) and "nas" (192.0.2.11),
  // and an AAAA record "home" (2001:db8::10), all on the default line.
  static std::vector<Record> ExampleZone();

  void SetZone(const std::string& domain, std::vector<Record> records);
  // From now on `action` fails with `code`, `message` and HTTP `status`
  // ("" to stop).
  void SetError(const std::string& action, const std::string& code,
                const std::string& message = "scripted", int status = 400);
  // The first record named `rr` of type `type` (on `line`, a code, when
  // given); an empty one if none.
  Record Find(const std::string& domain, const std::string& rr, const std::string& type = "A",
              const std::string& line = "") const;
  std::string Value(const std::string& domain, const std::string& rr,
                    const std::string& type = "A") const {
    return Find(domain, rr, type).Value;
  }
  // Requests refused for their key, signature, timestamp or nonce so far.
  long BadSignatures() const;

 private:
  struct Scripted {
    std::string Code;
    std::string Message;
    int Status = 400;
  };
  void serve(const httplib::Request& req, httplib::Response& res);

  const std::string accessKeyId_;
  const std::string accessKeySecret_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Record>> zones_;  // guarded by mu_
  std::map<std::string, Scripted> errors_;            // guarded by mu_
  std::set<std::string> nonces_;                      // guarded by mu_
  long badSignatures_ = 0;                            // guarded by mu_
  long nextId_ = 3000000;                             // guarded by mu_
};

// A configuration for the zone example.com of the fake AliDNS at `apiUrl`
// (the fake's AccessKey), entries "home" (A) and "home6" (AAAA, the name
// "home"), with these echo URLs.
std::string FakeAliDnsConfig(const std::string& apiUrl, const std::string& ipUrl,
                             const std::string& ip6Url);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FAKE_ALIDNS_H_
