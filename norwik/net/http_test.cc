// The libcurl client against servers that the tests start on 127.0.0.1.
#include "norwik/net/curl_http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "norwik/net/probe.h"
#include "norwik/providers/dnspod/legacy.h"
#include "norwik/providers/dnspod/api3.h"
#include "norwik/testing/connect_proxy.h"
#include "norwik/testing/dnspod_peer.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/labels.h"
#include "norwik/testing/scoped_env.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;

// A server that answers only through its override.
class ScriptedServer : public FakeHttpsServer {
 public:
  explicit ScriptedServer(const testing::TestCertificate& cert,
                          const std::string& host = testing::kLoopback4)
      : FakeHttpsServer(cert, 0ms, 0, host) {
    routeEverything();
    start();
  }
  ~ScriptedServer() override { stop(); }
};

std::string Gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class HttpTest : public ::testing::Test {
 protected:
  HttpTest() {
    env_.Set("SSL_CERT_FILE", dir_.Write("ca.pem", cert_.CaPem));
  }

  HttpRequest Get(const std::string& path, std::chrono::milliseconds timeout = 5s) {
    HttpRequest r;
    r.Url = server_.Url() + path;
    r.Timeout = timeout;
    return r;
  }

  // One exchange, driven to its end on the test's loop.
  Result<HttpResponse> Do(CurlHttpClient& client, HttpRequest r) {
    return loop_.RunUntilDone(client.Do(std::move(r))).Value;
  }

  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate({"127.0.0.1", "norwik.test"});
  testing::ScopedEnv env_;
  ScriptedServer server_{cert_};
  EventLoop loop_;
};

// A handle that carried a POST waits idle as a GET: whatever next sets it
// up anew and forgets to say, no body from before is sent.
TEST_F(HttpTest, AnIdleHandleIsAGet) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> e(curl_easy_init(), &curl_easy_cleanup);
  ASSERT_TRUE(e);
  const std::string ca = dir_.Write("idle-ca.pem", cert_.CaPem);
  const std::string url = server_.Url() + "/idle";
  curl_easy_setopt(e.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.get(), CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(e.get(), CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t n, void*) { return size * n; });
  curl_easy_setopt(e.get(), CURLOPT_POSTFIELDS, "secret=1");
  ForgetHop(e.get());
  ASSERT_EQ(CURLE_OK, curl_easy_perform(e.get()));
  const std::vector<testing::FakeHttpsServer::Request> requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("GET", requests[0].Method);
  EXPECT_EQ("", requests[0].Body);
}

// A request bound to an interface goes out through it, or fails with the
// reason; the handle it leaves carries no binding into the next request.
TEST_F(HttpTest, GoesOutThroughTheInterfaceItNames) {
  CurlHttpClient client(loop_);
  HttpRequest onLoopback = Get("/bound");
  onLoopback.Interface = "lo";
  const Result<HttpResponse> bound = Do(client, onLoopback);
  ASSERT_FALSE(bound.Err.Failed()) << bound.Err.Text();
  EXPECT_EQ(1u, server_.Requests().size());

  HttpRequest elsewhere = Get("/bound");
  elsewhere.Interface = "nosuch0";
  const Result<HttpResponse> refused = Do(client, elsewhere);
  ASSERT_TRUE(refused.Err.Failed());
  EXPECT_NE(std::string::npos, refused.Err.Text().find("nosuch0")) << refused.Err.Text();

  const Result<HttpResponse> plain = Do(client, Get("/bound"));
  ASSERT_FALSE(plain.Err.Failed()) << plain.Err.Text();
  EXPECT_EQ(2u, server_.Requests().size());
}

TEST_F(HttpTest, SendsOnlyTheHeadersItMust) {
  server_.SetOverride([](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
    return true;
  });
  CurlHttpClient client(loop_);
  HttpRequest post = Get("/Record.List");
  post.Method = HttpMethod::kPost;
  post.Headers = {"Content-Type: application/x-www-form-urlencoded"};
  post.Body = "domain=example.com&format=json";
  auto [response, err] = Do(client, post);
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ(200, response.Status);
  EXPECT_EQ("ok", response.Body);

  // The GET goes out on the handle that the POST left: nothing of the
  // POST comes along.
  auto [get, getErr] = Do(client, Get("/"));
  ASSERT_FALSE(getErr.Failed()) << getErr.Text();

  std::vector<FakeHttpsServer::Request> seen = server_.Requests();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("POST", seen[0].Method);
  EXPECT_EQ("domain=example.com&format=json", seen[0].Body);
  EXPECT_EQ("GET", seen[1].Method);
  EXPECT_EQ("", seen[1].Body);
  using Headers = std::map<std::string, std::string>;
  const std::string port = std::to_string(server_.Port());
  EXPECT_EQ((Headers{{"Accept-Encoding", "gzip"},
                     {"Content-Length", "30"},
                     {"Content-Type", "application/x-www-form-urlencoded"},
                     {"Host", "127.0.0.1:" + port},
                     {"User-Agent", CurlHttpClient::DefaultUserAgent()}}),
            seen[0].Headers);
  EXPECT_EQ((Headers{{"Accept-Encoding", "gzip"},
                     {"Host", "127.0.0.1:" + port},
                     {"User-Agent", CurlHttpClient::DefaultUserAgent()}}),
            seen[1].Headers);
  // Only an address given for the build goes out; the banner's guessed one
  // (the builder's USER@HOST when nothing was given) does not.
  const std::string contact = NORWIK_USER_AGENT_CONTACT;
  EXPECT_EQ(std::string("norwik/") + NORWIK_VERSION + (contact.empty() ? "" : " (" + contact + ")"),
            CurlHttpClient::DefaultUserAgent());
  EXPECT_EQ(contact == NORWIK_EMAIL,
            CurlHttpClient::DefaultUserAgent().find(NORWIK_EMAIL) != std::string::npos);
}

TEST_F(HttpTest, FollowsRedirectsByTheRules) {
  // "/r/CODE/N" redirects N more times with CODE, then "/end" answers with the
  // method and body it got. "/bare/CODE" is a CODE reply without Location.
  server_.SetOverride([](const httplib::Request& req, httplib::Response& res) {
    int code = 0;
    int left = 0;
    if (std::sscanf(req.path.c_str(), "/r/%d/%d", &code, &left) == 2) {
      res.status = code;
      res.set_header("Location", left > 1 ? "/r/" + std::to_string(code) + "/" +
                                                std::to_string(left - 1)
                                          : "/end");
      res.set_content("redirect body", "text/plain");
    } else if (std::sscanf(req.path.c_str(), "/away/%d", &code) == 1) {
      res.status = code;
      res.set_header("Location", "https://localhost:1/collect?login_token=x");
    } else if (std::sscanf(req.path.c_str(), "/bare/%d", &code) == 1) {
      res.status = code;
      res.set_content("bare " + std::to_string(code), "text/plain");
    } else {
      res.set_content(req.method + ":" + req.body, "text/plain");
    }
    return true;
  });
  struct Case {
    const char* path;
    const char* method;
    std::string wantBody;  // "" when an error is wanted
    std::string wantError;
    long wantStatus;
    int wantRequests;
  };
  const Case kCases[] = {
      {"/r/301/1", "POST", "GET:", "", 200, 2},
      {"/r/302/1", "POST", "GET:", "", 200, 2},
      {"/r/303/2", "POST", "GET:", "", 200, 3},
      {"/r/307/1", "POST", "POST:a=1", "", 200, 2},
      {"/r/308/3", "POST", "POST:a=1", "", 200, 4},
      {"/r/307/1", "GET", "GET:", "", 200, 2},
      // A PATCH is a POST's body under another name; the handle it leaves
      // carries no PATCH into the GET after it.
      {"/end", "PATCH", "PATCH:a=1", "", 200, 1},
      {"/r/302/1", "PATCH", "GET:", "", 200, 2},
      {"/r/308/2", "PATCH", "PATCH:a=1", "", 200, 3},
      {"/r/302/9", "GET", "GET:", "", 200, 10},
      {"/r/302/10", "GET", "", kTooManyRedirects, 0, 10},
      {"/r/308/10", "POST", "", kTooManyRedirects, 0, 10},
      {"/r/300/1", "GET", "redirect body", "", 300, 1},
      {"/r/304/1", "GET", "", "", 304, 1},
      {"/bare/307", "POST", "bare 307", "", 307, 1},
      {"/bare/308", "POST", "bare 308", "", 308, 1},
      {"/bare/301", "GET", "", "301 reply without a Location header", 0, 1},
      {"/bare/303", "POST", "", "303 reply without a Location header", 0, 1},
      {"/away/307", "POST", "", "refused to repeat the request at another origin (localhost)", 0, 1},
      {"/away/308", "POST", "", "refused to repeat the request at another origin (localhost)", 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // A pool of its own per case: the test server writes a body after a 304,
    // which a reused connection would read as the next reply.
    EventLoop caseLoop;
    CurlHttpClient client(caseLoop);
    HttpRequest r = Get(c.path);
    for (HttpMethod m : {HttpMethod::kGet, HttpMethod::kPost, HttpMethod::kPatch}) {
      if (std::string_view(c.method) == HttpMethodName(m)) r.Method = m;
    }
    if (r.Method != HttpMethod::kGet) r.Body = "a=1";
    size_t before = server_.Requests().size();
    auto [response, err] = caseLoop.RunUntilDone(client.Do(r)).Value;
    EXPECT_EQ(static_cast<size_t>(c.wantRequests), server_.Requests().size() - before);
    if (!c.wantError.empty()) {
      EXPECT_TRUE(err.Failed());
      EXPECT_EQ(c.wantError, err.Text());
      continue;
    }
    ASSERT_FALSE(err.Failed()) << err.Text();
    EXPECT_EQ(c.wantStatus, response.Status);
    EXPECT_EQ(c.wantBody, response.Body);
    EXPECT_EQ(c.wantRequests, response.Requests);
  }
}

TEST_F(HttpTest, RedirectsOnlyToHttpAndHttps) {
  server_.SetOverride([](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "file:///etc/passwd");
    return true;
  });
  CurlHttpClient client(loop_);
  auto [response, err] = Do(client, Get("/"));
  EXPECT_TRUE(err.Failed());
  EXPECT_EQ("", response.Body);
}

// What speaks for the sender never reaches another origin: API 3.0's
// signed requests follow no redirect at all, the legacy API's token (in the
// body) is never repeated elsewhere, and headers that carry a credential,
// and those that a request marks as its origin's only, are dropped on any
// hop to another origin; the others follow.
TEST(RedirectOriginTest, CredentialsNeverReachAnotherOrigin) {
  constexpr char kSecretId[] = "AKIDsecretId42";
  constexpr char kToken[] = "12345,t0ken";
  testing::TempDir dir;
  const testing::TestCertificate cert = testing::MakeTestCertificate({"127.0.0.1", "127.0.0.2"});
  testing::ScopedEnv env;
  env.Set("SSL_CERT_FILE", dir.Write("ca.pem", cert.CaPem));
  ScriptedServer api(cert);
  ScriptedServer elsewhere(cert, "127.0.0.2");
  elsewhere.SetOverride([](const httplib::Request&, httplib::Response& res) {
    // An answer that would steer the client, were it taken.
    res.set_content(R"({"Response":{"RecordList":[],"RequestId":"x"},"status":{"code":"1"}})",
                    "application/json");
    return true;
  });
  enum Kind { kApi3, kLegacy, kHeaders };
  struct Case {
    Kind kind;
    int status;
  };
  const Case kCases[] = {{kApi3, 302}, {kApi3, 307}, {kApi3, 308}, {kApi3, 301},
                         {kLegacy, 302}, {kLegacy, 307}, {kLegacy, 303},
                         {kHeaders, 302}, {kHeaders, 307}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.status));
    api.SetOverride([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_header("Location", elsewhere.Url() + "/elsewhere");
      return true;
    });
    const long before = elsewhere.RequestCount();
    EventLoop loop;
    CurlHttpClient http(loop);
    if (c.kind == kHeaders) {
      HttpRequest r;
      r.Url = api.Url() + "/";
      r.Headers = {"Authorization: Bearer " + std::string(kSecretId),
                   "Cookie: s=" + std::string(kSecretId),
                   "X-Signature: " + std::string(kSecretId),
                   "X-TC-Action: DescribeRecordList",
                   "Host: api.test",
                   "Accept-Language: zh",
                   "X-Trace: 7"};
      r.OriginOnlyHeaders = {"x-signature", "X-TC-ACTION"};
      (void)loop.RunUntilDone(http.Do(std::move(r)));
    } else {
      std::unique_ptr<RecordUpdater> client;
      if (c.kind == kApi3) {
        client = std::make_unique<DNSPodApi3>(kSecretId, "sEcReTkEy", api.Url(), http,
                                              ProviderOptions{.CreateMissing = true});
      } else {
        client = std::make_unique<DNSPod>(kToken, api.Url(), http,
                                          ProviderOptions{.Timeout = 5s, .CreateMissing = true});
      }
      const ApiOutcome out =
          loop.RunUntilDone(client->SetRecord({"example.com", "home", RecordType::kA}, "1.2.3.4"))
              .Value;
      if (c.kind == kApi3) {
        EXPECT_EQ(ApiOutcome::kEntryFailure, out.What);
        EXPECT_EQ("refused to follow a " + std::to_string(c.status) + " redirect (127.0.0.2)",
                  out.Reason);
        EXPECT_FALSE(out.Created);
        EXPECT_EQ(before, elsewhere.RequestCount()) << "a signed request went elsewhere";
      }
    }
    const std::vector<FakeHttpsServer::Request> seen = elsewhere.Requests();
    for (size_t i = static_cast<size_t>(before); i < seen.size(); ++i) {
      EXPECT_EQ(std::string::npos, seen[i].Body.find("t0ken")) << seen[i].Body;
      for (const auto& [name, value] : seen[i].Headers) {
        EXPECT_EQ(std::string::npos, value.find(kSecretId)) << name;
        EXPECT_FALSE(name.starts_with("X-TC-")) << name;
        EXPECT_NE("X-Signature", name);
        if (name == "Host") {
          EXPECT_EQ("127.0.0.2:" + std::to_string(elsewhere.Port()), value);
        }
      }
    }
    if (c.kind == kHeaders && c.status == 302) {
      ASSERT_LT(static_cast<size_t>(before), seen.size()) << "the plain redirect is followed";
      EXPECT_EQ("zh", seen.back().Headers.at("Accept-Language"));
      EXPECT_EQ("7", seen.back().Headers.at("X-Trace")) << "an unmarked header follows";
    }
  }
}

TEST_F(HttpTest, TimeLimitCoversTheWholeExchange) {
  server_.SetOverride([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/slow") {
      std::this_thread::sleep_for(1s);
      res.set_content("late", "text/plain");
    } else {
      // Each hop is quick enough alone, but four of them are not.
      std::this_thread::sleep_for(80ms);
      int left = std::atoi(req.path.c_str() + 1);
      res.status = left > 0 ? 302 : 200;
      res.set_header("Location", "/" + std::to_string(left - 1));
      res.set_content("done", "text/plain");
    }
    return true;
  });
  CurlHttpClient client(loop_);
  auto start = std::chrono::steady_clock::now();
  auto [slow, slowErr] = Do(client, Get("/slow", 200ms));
  EXPECT_TRUE(slowErr.Failed());
  EXPECT_NE(std::string::npos, slowErr.Text().find("timed out")) << slowErr.Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);

  // Two hops within a generous limit (a loaded emulator is slow to shake
  // hands); four hops of 80 ms each overrun 200 ms.
  EXPECT_FALSE(Do(client, Get("/1", 5s)).Err.Failed());
  auto [hops, hopsErr] = Do(client, Get("/3", 200ms));
  EXPECT_TRUE(hopsErr.Failed());
}

TEST_F(HttpTest, DecodesGzipAndCapsTheDecodedBody) {
  const std::string text = "203.0.113.7\n";
  const std::string big(2 * 1024 * 1024, 'a');
  const std::string bomb = Gzip(big);
  ASSERT_LT(bomb.size(), 64u * 1024);
  server_.SetOverride([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/gzip") {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(Gzip(text), "application/octet-stream");
    } else if (req.path == "/bomb") {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(bomb, "application/octet-stream");
    } else {
      res.set_content(big, "application/octet-stream");
    }
    return true;
  });
  CurlHttpClient client(loop_);
  auto [gz, gzErr] = Do(client, Get("/gzip"));
  ASSERT_FALSE(gzErr.Failed()) << gzErr.Text();
  EXPECT_EQ(text, gz.Body);

  for (const char* path : {"/bomb", "/big"}) {
    SCOPED_TRACE(path);
    HttpRequest r = Get(path);
    r.MaxBody = kMaxProbeBody;
    auto [capped, err] = Do(client, r);
    EXPECT_TRUE(err.Failed());
    EXPECT_EQ("reply body larger than 1048576 bytes", err.Text());
    r.MaxBody = 4 * 1024 * 1024;
    auto [whole, wholeErr] = Do(client, r);
    EXPECT_FALSE(wholeErr.Failed()) << wholeErr.Text();
    EXPECT_EQ(big.size(), whole.Body.size());
  }
}

TEST_F(HttpTest, TrustsOnlyTheStoreItIsGiven) {
  server_.SetOverride([](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
    return true;
  });
  {
    CurlHttpClient trusting(loop_);
    EXPECT_FALSE(Do(trusting, Get("/")).Err.Failed());
  }
  testing::TestCertificate other = testing::MakeTestCertificate();
  env_.Set("SSL_CERT_FILE", dir_.Write("other.pem", other.CaPem));
  CurlHttpClient distrusting(loop_);
  auto [response, err] = Do(distrusting, Get("/"));
  EXPECT_TRUE(err.Failed());
  EXPECT_NE(std::string::npos, err.Text().find("certificate")) << err.Text();

  // The store is read once, at the first exchange: changing it later is not seen.
  env_.Set("SSL_CERT_FILE", dir_.Path() + "/ca.pem");
  EXPECT_TRUE(Do(distrusting, Get("/")).Err.Failed());
}

// The name that `openssl rehash` gives a certificate: its subject's hash.
std::string HashedName(const std::string& certPem) {
  BIO* bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  return name;
}

TEST_F(HttpTest, AHashedDirectoryAloneVerifiesTheServer) {
  // SSL_CERT_DIR names a hashed directory holding the test CA and more
  // entries than libcurl's own bundle has certificates: the bundle is left
  // out, and the server is verified against the directory.
  server_.SetOverride([](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
    return true;
  });
  testing::TempDir hashed;
  hashed.Write(HashedName(cert_.CaPem), cert_.CaPem);
  for (int i = 0; i < 400; ++i) {  // hashes that no subject here has
    char name[16];
    std::snprintf(name, sizeof name, "%08x.0", i);
    hashed.Write(name, "");
  }
  env_.Unset("SSL_CERT_FILE");
  env_.Set("SSL_CERT_DIR", hashed.Path());
  CurlHttpClient client(loop_);
  auto [response, err] = Do(client, Get("/"));
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ("ok", response.Body);

  // A directory without the CA: refused.
  testing::TempDir bare;
  env_.Set("SSL_CERT_DIR", bare.Path());
  CurlHttpClient distrusting(loop_);
  EXPECT_TRUE(Do(distrusting, Get("/")).Err.Failed());
}

TEST_F(HttpTest, GoesThroughAConnectProxy) {
  server_.SetOverride([](const httplib::Request& req, httplib::Response& res) {
    res.set_content("via " + req.get_header_value("Host"), "text/plain");
    return true;
  });
  testing::ConnectProxy proxy;
  env_.Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.Port()));
  CurlHttpClient client(loop_);
  const std::string target = "norwik.test:" + std::to_string(server_.Port());
  HttpRequest r;
  r.Url = "https://" + target + "/";
  auto [response, err] = Do(client, r);
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ("via " + target, response.Body);
  EXPECT_EQ(std::vector<std::string>{target}, proxy.Targets());

  // Loopback never goes through it.
  EXPECT_FALSE(Do(client, Get("/")).Err.Failed());
  EXPECT_EQ(1u, proxy.Targets().size());

  // Through a proxy the family is not ours to choose: an IPv6 probe's
  // request reaches the proxy on 127.0.0.1 all the same.
  r.Family = IpFamily::kIpv6;
  auto [viaV6, errV6] = Do(client, r);
  ASSERT_FALSE(errV6.Failed()) << errV6.Text();
  EXPECT_EQ("via " + target, viaV6.Body);
}

TEST_F(HttpTest, ChecksAnHttpsProxyAgainstTheSameStore) {
  // The test server stands in for an HTTPS proxy: it refuses the CONNECT, but
  // only after a TLS handshake in which its certificate, issued by the test
  // CA of SSL_CERT_FILE, was checked.
  env_.Set("HTTPS_PROXY", "https://127.0.0.1:" + std::to_string(server_.Port()));
  CurlHttpClient client(loop_);
  HttpRequest r;
  r.Url = "https://norwik.test/";
  auto [response, err] = Do(client, r);
  ASSERT_TRUE(err.Failed());
  EXPECT_NE(std::string::npos, err.Text().find("CONNECT")) << err.Text();

  // Another store: the proxy's certificate is refused.
  testing::TestCertificate other = testing::MakeTestCertificate();
  env_.Set("SSL_CERT_FILE", dir_.Write("other.pem", other.CaPem));
  CurlHttpClient distrusting(loop_);
  auto [refused, refusedErr] = Do(distrusting, r);
  ASSERT_TRUE(refusedErr.Failed());
  EXPECT_NE(std::string::npos, refusedErr.Text().find("certificate")) << refusedErr.Text();
}

TEST_F(HttpTest, RefusesHttpProxyInCgiEnvironment) {
  env_.Set("HTTP_PROXY", "127.0.0.1:1");
  env_.Set("REQUEST_METHOD", "GET");
  CurlHttpClient client(loop_);
  HttpRequest r;
  r.Url = "http://norwik.test/";
  auto [response, err] = Do(client, r);
  EXPECT_TRUE(err.Failed());
  EXPECT_EQ(kCgiProxyRefused, err.Text());
}

NORWIK_TEST_LABEL("concurrent", "HttpTest.ManyExchangesInterleaveOnOneLoop");
TEST_F(HttpTest, ManyExchangesInterleaveOnOneLoop) {
  server_.SetOverride([](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(5ms);
    res.set_content(req.path, "text/plain");
    return true;
  });
  CurlHttpClient client(loop_);
  int wrong = 0;
  int done = 0;
  // Eight lanes of ten exchanges each, all lanes under way at once.
  auto lane = [](CurlHttpClient& c, std::string base, int* bad, int* finished) -> Task<void> {
    for (int j = 0; j < 10; ++j) {
      HttpRequest r;
      r.Url = base + "/" + std::to_string(j);
      auto [response, err] = co_await c.Do(r);
      if (err.Failed() || !r.Url.ends_with(response.Body)) ++*bad;
      ++*finished;
    }
  };
  for (int i = 0; i < 8; ++i) {
    loop_.Spawn(lane(client, server_.Url() + "/" + std::to_string(i), &wrong, &done));
  }
  EXPECT_EQ(8, loop_.LiveTasks());
  ASSERT_FALSE(loop_.Run().Failed());
  EXPECT_EQ(80, done);
  EXPECT_EQ(0, wrong);
}

TEST(RedirectTest, DecidesByStatusLocationAndCount) {
  constexpr char kFrom[] = "https://api.test/Record.List";
  struct Case {
    long status;
    const char* location;
    bool withBody;
    int requests;
    RedirectStep::Kind want;
    const char* wantError;
  };
  const Case kCases[] = {
      {200, "", true, 1, RedirectStep::kFinal, ""},
      {200, "https://api.test/x", true, 1, RedirectStep::kFinal, ""},
      {300, "https://api.test/x", false, 1, RedirectStep::kFinal, ""},
      {304, "https://api.test/x", false, 1, RedirectStep::kFinal, ""},
      {301, "https://api.test/x", true, 1, RedirectStep::kFollowWithGet, ""},
      {302, "https://api.test/x", false, 9, RedirectStep::kFollowWithGet, ""},
      {303, "https://elsewhere.test/x", true, 1, RedirectStep::kFollowWithGet, ""},
      {302, "https://api.test/x", false, 10, RedirectStep::kFail, kTooManyRedirects},
      {301, "", false, 1, RedirectStep::kFail, "301 reply without a Location header"},
      {303, "", true, 10, RedirectStep::kFail, "303 reply without a Location header"},
      {307, "https://api.test/x", true, 1, RedirectStep::kFollowSameMethod, ""},
      {308, "https://API.test:443/x", true, 9, RedirectStep::kFollowSameMethod, ""},
      {308, "https://api.test/x", true, 10, RedirectStep::kFail, kTooManyRedirects},
      {307, "", true, 1, RedirectStep::kFinal, ""},
      {308, "", false, 10, RedirectStep::kFinal, ""},
      // What the request carries stays where it was sent.
      {307, "https://evil.test/x?login_token=1", true, 1, RedirectStep::kFail,
       "refused to repeat the request at another origin (evil.test)"},
      {308, "https://api.test:8443/x", true, 1, RedirectStep::kFail,
       "refused to repeat the request at another origin (api.test)"},
      {307, "http://api.test/x", true, 1, RedirectStep::kFail,
       "refused a redirect from https to http (api.test)"},
      {302, "http://api.test/x?q=1", false, 1, RedirectStep::kFail,
       "refused a redirect from https to http (api.test)"},
      {307, "https://elsewhere.test/x", false, 1, RedirectStep::kFollowSameMethod, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.status) + " '" + c.location + "' after " +
                 std::to_string(c.requests));
    RedirectStep step = DecideRedirect(c.status, kFrom, c.location, c.withBody, c.requests);
    EXPECT_EQ(c.want, step.Action);
    EXPECT_EQ(c.wantError, step.Error);
  }
  // A link-local API is one address on one link: the zone is part of the origin.
  const std::string linkLocal = "https://[fe80::1%25eth0]/Record.List";
  EXPECT_EQ(RedirectStep::kFollowSameMethod,
            DecideRedirect(307, linkLocal, "https://[fe80::1%25eth0]/x", true, 1).Action);
  EXPECT_EQ("refused to repeat the request at another origin ([fe80::1])",
            DecideRedirect(307, linkLocal, "https://[fe80::1%25eth1]/x", true, 1).Error);
  EXPECT_EQ(RedirectStep::kFail,
            DecideRedirect(308, linkLocal, "https://[fe80::1]/x", true, 1).Action);
  // From plain http, a redirect to http stays allowed (the echo endpoint).
  EXPECT_EQ(RedirectStep::kFollowWithGet,
            DecideRedirect(302, "http://echo.test/", "http://other.test/", false, 1).Action);
}

// The pool across exchanges and runs.
class HttpPoolTest : public HttpTest {};

// Tasks interleave on one loop here: the ThreadSanitizer stage runs these.
NORWIK_TEST_LABEL("concurrent", "HttpPoolTest.*");

// "localhost" leads to both loopback addresses, each with an echo endpoint
// that answers its own family's address: each family's probe connects over
// its own family, also over kept-alive connections.
TEST_F(HttpPoolTest, EachFamilysProbeConnectsOverItsOwnFamily) {
  if (!testing::HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback address (::1) here";
  testing::TestCertificate cert = testing::MakeTestCertificate();
  env_.Set("SSL_CERT_FILE", dir_.Write("local-ca.pem", cert.CaPem));
  testing::FakeEchoServer echo4(cert, "203.0.113.7");
  testing::FakeEchoServer echo6(cert, "2001:db8::7", 0ms, echo4.Port(), testing::kLoopback6);
  const std::string url = "https://localhost:" + std::to_string(echo4.Port()) + "/";
  {
    EventLoop loop;
    CurlHttpClient http(loop);
    for (int i = 0; i < 2; ++i) {
      auto [v4, err4] = loop.RunUntilDone(GetPublicNetworkIp(http, url, IpFamily::kIpv4)).Value;
      EXPECT_EQ("203.0.113.7", v4) << err4.Text();
      auto [v6, err6] = loop.RunUntilDone(GetPublicNetworkIp(http, url, IpFamily::kIpv6)).Value;
      EXPECT_EQ("2001:db8::7", v6) << err6.Text();
    }
  }
  EXPECT_EQ(2u, echo4.Requests().size());
  EXPECT_EQ(2u, echo6.Requests().size());
  EXPECT_EQ(1, echo4.Connections());
  EXPECT_EQ(1, echo6.Connections());
}

TEST_F(HttpPoolTest, TwoRunsTravelOverOneConnectionPerServer) {
  testing::FakeDnspodServer api(cert_, testing::kFakeLoginToken);
  testing::FakeEchoServer echo(cert_, "203.0.113.7");
  {
    // A pool of its own, closed before the servers stop (they would wait for
    // its kept-alive connections otherwise).
    EventLoop loop;
    CurlHttpClient http(loop);
    DNSPod client(testing::kFakeLoginToken, api.Url(), http);
    for (const char* ip : {"203.0.113.7", "203.0.113.8"}) {
      echo.SetAddress(ip);
      auto [probed, probeErr] = loop.RunUntilDone(GetPublicNetworkIp(http, echo.Url() + "/")).Value;
      ASSERT_FALSE(probeErr.Failed()) << probeErr.Text();
      ASSERT_EQ(ip, probed);
      const ApiOutcome set =
          loop.RunUntilDone(client.SetRecord({"example.com", "home", RecordType::kA}, probed))
              .Value;
      ASSERT_FALSE(set.Failed()) << set.Reason;
      EXPECT_EQ(ip, api.Value("example.com", "home"));
    }
  }
  EXPECT_EQ(4u, api.Requests().size());
  EXPECT_EQ(1, api.Connections());
  EXPECT_EQ(2u, echo.Requests().size());
  EXPECT_EQ(1, echo.Connections());
}

// A zone larger than one page: the record past the first 100 is found,
// because the list asks for its name and type alone.
TEST_F(HttpPoolTest, FindsARecordBeyondTheFirstPageOfABigZone) {
  testing::FakeDnspodServer api(cert_, testing::kFakeLoginToken);
  std::vector<testing::FakeDnspodServer::Record> zone;
  for (int i = 0; i < 250; ++i) {
    zone.push_back({std::to_string(2000 + i), "host" + std::to_string(i), "A", "192.0.2.1"});
  }
  api.SetZone("big.example", zone);
  {
    EventLoop loop;
    CurlHttpClient http(loop);
    DNSPod client(testing::kFakeLoginToken, api.Url(), http);
    // Unnarrowed, the service answers one page: host240 is not on it.
    Form whole = {{"login_token", testing::kFakeLoginToken},
                  {"format", "json"},
                  {"domain", "big.example"}};
    auto [page, pageErr] =
        loop.RunUntilDone(DNSPodTestPeer(client).PostFormRequest(api.Url() + "/Record.List", whole))
            .Value;
    ASSERT_FALSE(pageErr.Failed()) << pageErr.Text();
    EXPECT_EQ(100u, DecodeRecordList(page.Body).Value.Records.size());

    ApiOutcome out = loop.RunUntilDone(client.SetRecord({"big.example", "host240", RecordType::kA},
                                                        "203.0.113.9"))
                         .Value;
    ASSERT_FALSE(out.Failed()) << out.Reason;
    EXPECT_TRUE(out.Changed);
    ASSERT_NE(nullptr, DNSPodTestPeer(client).CachedRecordList("big.example", "host240"));
    EXPECT_EQ(1u,
              DNSPodTestPeer(client).CachedRecordList("big.example", "host240")->Records.size());
  }
  EXPECT_EQ("203.0.113.9", api.Value("big.example", "host240"));
}

TEST_F(HttpPoolTest, NegotiatesAndReusesHttp2) {
  dir_.Write("index.html", "203.0.113.9\n");
  const int port = testing::FreePort();
  testing::Subprocess nghttpd(
      "/usr/sbin/nghttpd",
      {"nghttpd", "--address=127.0.0.1", "-d", dir_.Path(), std::to_string(port),
       dir_.Write("key.pem", cert_.KeyPem), dir_.Write("cert.pem", cert_.CertPem)});
  ASSERT_TRUE(nghttpd.Started()) << "nghttpd (package nghttp2-server) is needed";

  CurlHttpClient client(loop_);
  HttpRequest r;
  r.Url = "https://127.0.0.1:" + std::to_string(port) + "/index.html";
  Result<HttpResponse> first;
  for (int i = 0; i < 200; ++i) {  // until nghttpd listens
    first = Do(client, r);
    if (!first.Err.Failed()) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(first.Err.Failed()) << first.Err.Text() << "\n" << nghttpd.Stderr();
  EXPECT_EQ("203.0.113.9\n", first.Value.Body);
  EXPECT_EQ(CURL_HTTP_VERSION_2_0, first.Value.HttpVersion);
  EXPECT_EQ(1, first.Value.NewConnections);

  auto [second, err] = Do(client, r);
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ(CURL_HTTP_VERSION_2_0, second.HttpVersion);
  EXPECT_EQ(0, second.NewConnections);
}

}  // namespace
}  // namespace norwik
