// norwik/testing/fake_servers.h
//
// Loopback stand-ins for the outside services, for the end-to-end test, the
// benchmark and the demo: an address-echo endpoint and a DNSPod API that keeps
// zones in memory and answers in the shapes the real service uses. Both speak
// HTTPS with a throwaway certificate on loopback (127.0.0.1, or ::1), count
// the connections they accept and record the requests they get. Thread-safe.
#ifndef NORWIK_NORWIK_TESTING_FAKE_SERVERS_H_
#define NORWIK_NORWIK_TESTING_FAKE_SERVERS_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "norwik/testing/test_cert.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace norwik::testing {

inline constexpr char kLoopback4[] = "127.0.0.1";
inline constexpr char kLoopback6[] = "::1";

// Whether this machine has the IPv6 loopback address (a container without
// IPv6 has none): tests over ::1 skip without it.
bool HaveIpv6Loopback();

// One HTTPS server on a loopback address with an ephemeral port.
class FakeHttpsServer {
 public:
  struct Request {
    std::string Method;
    std::string Path;
    std::string Body;
    std::map<std::string, std::string> Headers;
    std::map<std::string, std::string> Query;  // the query's parameters, decoded
    int RemotePort = 0;  // tells the client's connections apart
    std::chrono::steady_clock::time_point Arrived;
  };
  // May answer a request in place of the server's own routes (a fault, say):
  // returns true when it did.
  using Override = std::function<bool(const httplib::Request&, httplib::Response&)>;

  // Listens on `host` (a loopback address) and `port`, or an ephemeral port
  // when it is 0.
  FakeHttpsServer(const TestCertificate& cert, std::chrono::milliseconds delay, int port = 0,
                  std::string host = kLoopback4);
  virtual ~FakeHttpsServer();

  int Port() const { return port_; }
  std::string Url() const;
  // Connections accepted so far.
  long Connections() const { return connections_.load(); }
  // The requests received so far, in order (those kept: see KeepRequests).
  std::vector<Request> Requests() const;
  long RequestCount() const { return requestCount_.load(); }
  // Whether Requests() keeps what comes from now on (it does at first); a
  // long soak turns it off so that the log does not grow.
  void KeepRequests(bool keep);
  void SetOverride(Override o);

 protected:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // `route` behind the common part of every request: record it, wait the
  // delay, give the override its turn.
  Handler handler(Handler route);
  // Every other path of GET, POST, PUT and PATCH: recorded, then 404 unless the
  // override answers.
  void routeEverything();
  void start();
  // Stops serving and waits for the handlers under way. Every derived class
  // calls it in its destructor, before its own members go.
  void stop();

  std::unique_ptr<httplib::Server> server_;

 private:
  bool prelude(const httplib::Request& req, httplib::Response& res);

  const std::chrono::milliseconds delay_;
  int port_;
  const std::string host_;
  std::atomic<long> connections_{0};
  std::atomic<long> requestCount_{0};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Request> requests_;  // guarded by mu_
  bool keepRequests_ = true;       // guarded by mu_
  Override override_;              // guarded by mu_
};

// GET / answers the current address and a line feed.
class FakeEchoServer : public FakeHttpsServer {
 public:
  FakeEchoServer(const TestCertificate& cert, std::string address,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0), int port = 0,
                 std::string host = kLoopback4);
  ~FakeEchoServer() override { stop(); }
  void SetAddress(std::string address);

 private:
  std::mutex addressMu_;
  std::string address_;  // guarded by addressMu_
};

// A push service: answers every request with the status and body it is
// given (200 and "{}" at first), after its delay.
class FakePushServer : public FakeHttpsServer {
 public:
  explicit FakePushServer(const TestCertificate& cert,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~FakePushServer() override { stop(); }
  void SetReply(long status, std::string body);
};

// POST /Record.List, /Record.Ddns, /Record.Modify and /Record.Create over
// zones held in memory, with the real service's rules: Record.List narrowed by sub_domain
// and record_type (code "10" when nothing matches), one page of 100 records
// without them; Record.Ddns for A records only; Record.Ddns and
// Record.Modify setting the TTL to the default of 600 unless one is sent,
// and refusing one below the plan's least (SetLeastTtl; code "32"), as
// Record.Create does; more than 30
// failed logins within the ban window block every login ("-8") for the ban's
// length.
class FakeDnspodServer : public FakeHttpsServer {
 public:
  struct Record {
    std::string Id;
    std::string Name;
    std::string Type;
    std::string Value;
    std::string Line = "默认";
    std::string Ttl = "600";
  };

  // Starts with the zone example.com of ExampleZone().
  FakeDnspodServer(const TestCertificate& cert, std::string loginToken,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0), int port = 0,
                   std::string host = kLoopback4);

  ~FakeDnspodServer() override { stop(); }

  // An NS record, the A records "home" (192.0.2.10) and "nas" (192.0.2.11),
  // and an AAAA record "home" (2001:db8::10, TTL 120).
  static std::vector<Record> ExampleZone();

  void SetZone(const std::string& domain, std::vector<Record> records);
  // The least TTL the account's plan takes: 1 at first, 600 for the free plan.
  void SetLeastTtl(long seconds);
  // The login ban's window and length: 5 minutes and an hour at first; tests
  // that run the updater with a short period scale them alike.
  void SetBanTimes(std::chrono::milliseconds window, std::chrono::milliseconds length);
  // The times of the failed logins so far, and whether a ban was ever set.
  std::vector<std::chrono::steady_clock::time_point> FailedLogins() const;
  bool EverBanned() const;
  // The value of the first record named `name` of type `type` (on `line`,
  // when given); "" if none.
  std::string Value(const std::string& domain, const std::string& name,
                    const std::string& type = "A", const std::string& line = "") const;
  // Likewise the whole record; an empty one if none.
  Record Find(const std::string& domain, const std::string& name, const std::string& type = "A",
              const std::string& line = "") const;

 private:
  // Answers a request whose login_token is wrong as the service does; true
  // when it did.
  bool refusedLogin(const std::map<std::string, std::string>& form, httplib::Response& res);
  void recordList(const httplib::Request& req, httplib::Response& res);
  void recordDdns(const httplib::Request& req, httplib::Response& res);
  void recordModify(const httplib::Request& req, httplib::Response& res);
  void recordCreate(const httplib::Request& req, httplib::Response& res);

  // Whether `form` sends a TTL below the plan's least.
  bool belowLeastTtl(const std::map<std::string, std::string>& form) const;

  const std::string loginToken_;
  std::atomic<long> leastTtl_{1};
  mutable std::mutex zonesMu_;
  std::map<std::string, std::vector<Record>> zones_;  // guarded by zonesMu_
  std::chrono::milliseconds banWindow_{std::chrono::minutes(5)};       // guarded by zonesMu_
  std::chrono::milliseconds banLength_{std::chrono::hours(1)};         // guarded by zonesMu_
  std::vector<std::chrono::steady_clock::time_point> failedLogins_;  // guarded by zonesMu_
  std::chrono::steady_clock::time_point bannedUntil_{};               // guarded by zonesMu_
  bool everBanned_ = false;                                            // guarded by zonesMu_
};

// The login token that FakeConfig names.
inline constexpr char kFakeLoginToken[] = "12345,fake-token";

// A configuration for the zone example.com of the fake API, entries "home"
// and "nas", with these service URLs.
std::string FakeConfig(const std::string& apiUrl, const std::string& ipUrl);

// A free TCP port on 127.0.0.1 (free when asked: nothing holds it).
int FreePort();

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FAKE_SERVERS_H_
