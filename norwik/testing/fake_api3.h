// norwik/testing/fake_api3.h
//
// A loopback stand-in for DNSPod's API 3.0 (Tencent Cloud, 2021-03-23):
// POST / with X-TC-Action DescribeRecordList, ModifyDynamicDNS or
// CreateRecord over zones held in memory. Every request's signature is
// recomputed from what arrived (TC3-HMAC-SHA256 over content-type and host)
// and its timestamp must be within 5 minutes, as the service checks them;
// errors come as the service writes them, {"Response": {"Error": {...}}},
// with HTTP status 200. A test can script an error code for an action.
// Thread-safe.
#ifndef NORWIK_NORWIK_TESTING_FAKE_API3_H_
#define NORWIK_NORWIK_TESTING_FAKE_API3_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "norwik/testing/fake_servers.h"

namespace norwik::testing {

inline constexpr char kFakeSecretId[] = "AKIDfakeSecretId0123456789";
inline constexpr char kFakeSecretKey[] = "fakeSecretKey/0123456789abcdef";

class FakeDnspodApi3Server : public FakeHttpsServer {
 public:
  using Record = FakeDnspodServer::Record;

  // Starts with the zone example.com of FakeDnspodServer::ExampleZone().
  explicit FakeDnspodApi3Server(const TestCertificate& cert,
                                std::string secretId = kFakeSecretId,
                                std::string secretKey = kFakeSecretKey);
  ~FakeDnspodApi3Server() override { stop(); }

  void SetZone(const std::string& domain, std::vector<Record> records);
  // From now on `action` fails with `code` and `message` ("" to stop).
  void SetError(const std::string& action, const std::string& code,
                const std::string& message = "scripted");
  // The value of the first record named `name` of type `type`; "" if none.
  std::string Value(const std::string& domain, const std::string& name,
                    const std::string& type = "A") const;
  // Requests refused for their signature or timestamp so far.
  long BadSignatures() const;

 private:
  void serve(const httplib::Request& req, httplib::Response& res);

  const std::string secretId_;
  const std::string secretKey_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Record>> zones_;            // guarded by mu_
  std::map<std::string, std::pair<std::string, std::string>> errors_;  // guarded by mu_
  long badSignatures_ = 0;                                       // guarded by mu_
  long nextId_ = 3000000;                                        // guarded by mu_
};

// A configuration for the zone example.com of the fake API 3.0 at `api3Url`
// (the fake's key pair), entries "home" (A) and "home" (AAAA), with these
// echo URLs.
std::string FakeApi3Config(const std::string& api3Url, const std::string& ipUrl,
                           const std::string& ip6Url);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FAKE_API3_H_
