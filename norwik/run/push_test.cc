#include "norwik/run/push.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "norwik/base/form.h"
#include "norwik/base/text.h"
#include "norwik/net/curl_http.h"
#include "norwik/testing/fake_http.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/labels.h"
#include "norwik/testing/log_lines.h"
#include "norwik/testing/scoped_env.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Lines = std::vector<std::string>;

// The services' signatures, worked out here from their published recipes
// with OpenSSL directly, not with norwik's own helpers.
std::string Hmac(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length);
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), out,
                                static_cast<int>(length));
  encoded.resize(static_cast<size_t>(n));
  return encoded;
}

RecordEvent Event(const std::string& prefix, const std::string& address,
                  const std::string& previous = "") {
  RecordEvent e;
  e.Record.Zone = "example.com";
  e.Record.Name = prefix;
  e.Address = address;
  e.Previous = previous;
  e.Changed = true;
  return e;
}

std::vector<PushItem> TwoItems() {
  RecordEvent failed = Event("nas", "203.0.113.7");
  failed.Failed = true;
  failed.Changed = false;
  failed.Reason = "DNSPod 10：记录不存在，30 秒后重试";
  failed.Record.Line = "电信";  // named with its line; the webhook's "record" stays bare
  RecordEvent changed = Event("home", "203.0.113.7", "198.51.100.9");
  changed.Ttl = 600;
  return {{PushItem::kChanged, changed}, {PushItem::kFailed, failed}};
}

constexpr char kTitle[] = "norwik（router）";
constexpr char kText[] =
    "norwik（router）\nhome.example.com A 203.0.113.7（原为 198.51.100.9）\n"
    "nas.example.com（电信） A 刷新失败：DNSPod 10：记录不存在，30 秒后重试";
constexpr char kLines[] =
    "home.example.com A 203.0.113.7（原为 198.51.100.9）\n"
    "nas.example.com（电信） A 刷新失败：DNSPod 10：记录不存在，30 秒后重试";
constexpr int64_t kNowMs = 1700000000123;

TEST(PushTest, TheTextListsEachRecordOnALine) {
  EXPECT_EQ(kText, PushText(kTitle, TwoItems()));
  PushItem recovered{PushItem::kRecovered, Event("cam", "240e::5")};
  recovered.Event.Record.Type = RecordType::kAaaa;
  PushItem created{PushItem::kChanged, Event("new", "203.0.113.8")};
  EXPECT_EQ("t\ncam.example.com AAAA 已恢复：240e::5\nnew.example.com A 203.0.113.8",
            PushText("t", {recovered, created}));
}

// Each service's request as it documents it, sent to a fake server over
// HTTPS: method, path, query, headers and body.
TEST(PushTest, RequestsAsEachServiceDocuments) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::TestCertificate cert = testing::MakeTestCertificate();
  env.Set("SSL_CERT_FILE", dir.Write("ca.pem", cert.CaPem));
  testing::FakePushServer server(cert);
  struct Case {
    PushChannelConfig::Type type;
    std::string path;  // and query, after the server's URL
    std::string secret;
    std::string chat;
    std::string wantPath;
    std::map<std::string, std::string> wantQuery;  // "sign" recomputed below
    std::string wantType;                          // Content-Type
    json wantJson;                                 // or null
    std::string wantBody;                          // when not JSON
  };
  const std::string feishuSeconds = std::to_string(kNowMs / 1000);
  const Case kCases[] = {
      {PushChannelConfig::kWecom,
       "/cgi-bin/webhook/send?key=K1",
       "",
       "",
       "/cgi-bin/webhook/send",
       {{"key", "K1"}},
       "application/json; charset=utf-8",
       {{"msgtype", "text"}, {"text", {{"content", std::string(kText)}}}},
       ""},
      {PushChannelConfig::kDingtalk,
       "/robot/send?access_token=T1",
       "SECabc",
       "",
       "/robot/send",
       {{"access_token", "T1"}, {"timestamp", std::to_string(kNowMs)}},
       "application/json; charset=utf-8",
       {{"msgtype", "text"}, {"text", {{"content", std::string(kText)}}}},
       ""},
      {PushChannelConfig::kFeishu,
       "/open-apis/bot/v2/hook/ID1",
       "fs",
       "",
       "/open-apis/bot/v2/hook/ID1",
       {},
       "application/json; charset=utf-8",
       {{"msg_type", "text"},
        {"content", {{"text", std::string(kText)}}},
        {"timestamp", feishuSeconds},
        {"sign", Hmac(feishuSeconds + "\nfs", "")}},
       ""},
      {PushChannelConfig::kServerchan,
       "/SCT1.send",
       "",
       "",
       "/SCT1.send",
       {},
       "application/x-www-form-urlencoded",
       nullptr,
       ""},
      {PushChannelConfig::kBark,
       "/BARKKEY",
       "",
       "",
       "/BARKKEY",
       {},
       "application/json; charset=utf-8",
       {{"title", kTitle}, {"body", kLines}},
       ""},
      {PushChannelConfig::kNtfy,
       "/topic1",
       "",
       "",
       "/topic1",
       {},
       "text/plain; charset=utf-8",
       nullptr,
       kLines},
      {PushChannelConfig::kTelegram,
       "/botT0K/sendMessage",
       "",
       "-1001",
       "/botT0K/sendMessage",
       {},
       "application/json; charset=utf-8",
       {{"chat_id", "-1001"}, {"text", std::string(kText)}},
       ""},
      {PushChannelConfig::kWebhook,
       "/hook?id=9",
       "",
       "",
       "/hook",
       {{"id", "9"}},
       "application/json; charset=utf-8",
       json::array({{{"record", "home.example.com"},
                     {"domain", "example.com"},
                     {"prefix", "home"},
                     {"type", "A"},
                     {"line", "默认"},
                     {"ttl", 600},
                     {"address", "203.0.113.7"},
                     {"previous", "198.51.100.9"},
                     {"result", "refreshed"},
                     {"reason", ""}},
                    {{"record", "nas.example.com"},
                     {"domain", "example.com"},
                     {"prefix", "nas"},
                     {"type", "A"},
                     {"line", "电信"},
                     {"ttl", nullptr},
                     {"address", "203.0.113.7"},
                     {"previous", ""},
                     {"result", "failed"},
                     {"reason", "DNSPod 10：记录不存在，30 秒后重试"}}}),
       ""},
  };
  EventLoop loop;
  CurlHttpClient http(loop);
  size_t seen = 0;
  for (const Case& c : kCases) {
    PushChannelConfig channel;
    channel.What = c.type;
    channel.Url = server.Url() + c.path;
    channel.Secret = c.secret;
    channel.ChatId = c.chat;
    SCOPED_TRACE(channel.Url);
    const Result<HttpResponse> reply =
        loop.RunUntilDone(http.Do(PushRequest(channel, kTitle, TwoItems(), kNowMs))).Value;
    ASSERT_FALSE(reply.Err.Failed()) << reply.Err.Text();
    const std::vector<testing::FakeHttpsServer::Request> requests = server.Requests();
    ASSERT_EQ(++seen, requests.size());
    const testing::FakeHttpsServer::Request& r = requests.back();
    EXPECT_EQ("POST", r.Method);
    EXPECT_EQ(c.wantPath, r.Path);
    EXPECT_EQ(c.wantType, r.Headers.count("Content-Type") ? r.Headers.at("Content-Type") : "");
    std::map<std::string, std::string> query = r.Query;
    if (c.type == PushChannelConfig::kDingtalk) {
      // HMAC-SHA256 of "TIMESTAMP\nSECRET" under the secret, in Base64.
      EXPECT_EQ(Hmac(c.secret, std::to_string(kNowMs) + "\n" + c.secret), query["sign"]);
      query.erase("sign");
    }
    // (The test server reads a form body into the same parameters.)
    if (c.type != PushChannelConfig::kServerchan) {
      EXPECT_EQ(c.wantQuery, query);
    }
    if (!c.wantJson.is_null()) {
      EXPECT_EQ(c.wantJson, json::parse(r.Body, nullptr, false)) << r.Body;
    } else if (c.type == PushChannelConfig::kServerchan) {
      const Result<Form> form = DecodeForm(r.Body);
      EXPECT_EQ((Form{{"title", kTitle},
                      {"desp",
                       "home.example.com A 203.0.113.7（原为 198.51.100.9）\n\n"
                       "nas.example.com（电信） A 刷新失败：DNSPod 10：记录不存在，30 秒后重试"}}),
                form.Value);
    } else {
      EXPECT_EQ(c.wantBody, r.Body);
      // ntfy: the title in the header, as an RFC 2047 word.
      EXPECT_EQ("=?UTF-8?B?bm9yd2lr77yIcm91dGVy77yJ?=", r.Headers.at("Title"));
    }
  }
}

TEST(PushTest, ReadsEachServicesReply) {
  using T = PushChannelConfig;
  struct Case {
    T::Type type;
    long status;
    std::string body;
    PushOutcome want;
    std::string wantWhy;
  };
  const Case kCases[] = {
      {T::kWecom, 200, R"({"errcode":0,"errmsg":"ok"})", PushOutcome::kDelivered, ""},
      {T::kWecom, 200, R"({"errcode":93000,"errmsg":"invalid webhook url"})", PushOutcome::kRetry,
       "errcode 93000：invalid webhook url"},
      {T::kDingtalk, 200, R"({"errcode":310000,"errmsg":"sign not match"})", PushOutcome::kRetry,
       "errcode 310000：sign not match"},
      {T::kFeishu, 200, R"({"code":0,"msg":"success"})", PushOutcome::kDelivered, ""},
      {T::kFeishu, 200, R"({"code":19021,"msg":"sign match fail"})", PushOutcome::kRetry,
       "code 19021：sign match fail"},
      {T::kServerchan, 200, R"({"code":0,"message":""})", PushOutcome::kDelivered, ""},
      {T::kServerchan, 200, R"({"code":40001,"message":"bad key"})", PushOutcome::kRetry,
       "code 40001：bad key"},
      {T::kBark, 200, R"({"code":200,"message":"success"})", PushOutcome::kDelivered, ""},
      {T::kBark, 200, R"({"code":400,"message":"failed"})", PushOutcome::kRetry,
       "code 400：failed"},
      {T::kTelegram, 200, R"({"ok":true,"result":{}})", PushOutcome::kDelivered, ""},
      {T::kTelegram, 200, R"({"ok":false,"description":"chat not found"})", PushOutcome::kRetry,
       "ok false：chat not found"},
      {T::kNtfy, 200, R"({"id":"x"})", PushOutcome::kDelivered, ""},
      {T::kWebhook, 204, "", PushOutcome::kDelivered, ""},
      {T::kWebhook, 429, "", PushOutcome::kRetry, "HTTP 429"},
      {T::kWebhook, 502, "<html>", PushOutcome::kRetry, "HTTP 502"},
      {T::kBark, 404, "", PushOutcome::kRefused, "HTTP 404"},
      {T::kWecom, 200, "not json", PushOutcome::kDelivered, ""},
      // Codes that are not numbers are shown only when short.
      {T::kFeishu, 200, R"({"code":"E1","msg":"no"})", PushOutcome::kRetry, "code \"E1\"：no"},
      {T::kFeishu, 200, R"({"code":")" + std::string(100, 'c') + R"("})", PushOutcome::kRetry,
       "code (a string)"},
      {T::kWecom, 200, R"({"errcode":0.0})", PushOutcome::kRetry, "errcode 0.0"},
      {T::kWecom, 200, R"({"errcode":{"a":[1]},"errmsg":"x"})", PushOutcome::kRetry,
       "errcode (an object)：x"},
      // Nested deeper than any stack would take in recursion.
      {T::kWecom, 200, R"({"errcode":)" + std::string(40000, '[') + std::string(40000, ']') + "}",
       PushOutcome::kRetry, "errcode (an array)"},
      {T::kBark, 200, R"({"message":)" + std::string(40000, '[') + std::string(40000, ']') + "}",
       PushOutcome::kDelivered, ""},
      {T::kTelegram, 200, R"({"ok":false,"description":[)" + std::string(40000, '[') + "]}",
       PushOutcome::kDelivered, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body + " " + std::to_string(c.status));
    HttpResponse response;
    response.Status = c.status;
    response.Body = c.body;
    std::string why;
    EXPECT_EQ(c.want, ReadPushReply(c.type, {response, Error()}, &why));
    EXPECT_EQ(c.wantWhy, why);
  }
  std::string why;
  EXPECT_EQ(PushOutcome::kRetry,
            ReadPushReply(T::kNtfy, {{}, Error::Failure("Connection refused")}, &why));
  EXPECT_EQ("Connection refused", why);
}

TEST(PushTest, TheKeysOfEveryUrlAreSecrets) {
  using T = PushChannelConfig;
  struct Case {
    T::Type type;
    std::string url;
    std::string secret;
    std::string chat;
    Lines want;
  };
  const Case kCases[] = {
      {T::kWecom, "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=KEY", "", "", {"", "KEY"}},
      {T::kDingtalk,
       "https://oapi.dingtalk.com/robot/send?access_token=TOK",
       "SEC",
       "",
       {"SEC", "TOK"}},
      {T::kFeishu, "https://open.feishu.cn/open-apis/bot/v2/hook/ID", "S", "", {"S", "ID"}},
      {T::kServerchan,
       "https://sctapi.ftqq.com/SENDKEY.send",
       "",
       "",
       {"", "SENDKEY.send", "SENDKEY"}},
      {T::kBark, "https://api.day.app/KEY/", "", "", {"", "KEY"}},
      {T::kNtfy, "https://ntfy.sh/TOPIC", "", "", {"", "TOPIC"}},
      {T::kTelegram,
       "https://api.telegram.org/bot123:AB/sendMessage",
       "",
       "-1001",
       {"", "bot123:AB", "123:AB", "-1001"}},
      // A server of one's own: its name may be the key.
      {T::kNtfy, "https://ntfy.example/TOPIC", "", "", {"", "ntfy.example", "TOPIC"}},
      {T::kBark, "https://bark.home.example:8443/KEY", "", "", {"", "bark.home.example", "KEY"}},
      // A capability host, its labels, and a url's userinfo.
      {T::kWebhook,
       "https://eo7f3k2x9q.m.pipedream.net",
       "",
       "",
       {"", "eo7f3k2x9q.m.pipedream.net", "eo7f3k2x9q"}},
      {T::kWebhook,
       "https://user:pa55@hooks.example.org/in?token=T",
       "",
       "",
       {"", "user:pa55", "user", "pa55", "hooks.example.org", "in", "T"}},
      // An address or this machine names no one.
      {T::kWebhook, "https://[2001:db8::1]:8080/x", "", "", {"", "x"}},
      {T::kWebhook, "https://127.0.0.1:8080/x", "", "", {"", "x"}},
      {T::kWebhook, "https://localhost/x", "", "", {"", "x"}},
  };
  for (const Case& c : kCases) {
    PushChannelConfig channel;
    channel.What = c.type;
    channel.Url = c.url;
    channel.Secret = c.secret;
    channel.ChatId = c.chat;
    EXPECT_EQ(c.want, PushSecrets(channel)) << c.url;
  }
}

// Bytes that are not UTF-8 (a host name, a record from a file in another
// encoding) never stop a request from being made, for any service.
TEST(PushTest, TextThatIsNotUtf8NeverStopsARequest) {
  using T = PushChannelConfig;
  std::vector<PushItem> items = TwoItems();
  items[0].Event.Record.Name = "h\xe9me";
  items[1].Event.Reason = "\xff\xfe";
  for (T::Type type : {T::kWecom, T::kDingtalk, T::kFeishu, T::kServerchan, T::kBark, T::kNtfy,
                       T::kTelegram, T::kWebhook}) {
    SCOPED_TRACE(type);
    PushChannelConfig channel;
    channel.What = type;
    channel.Url = "https://push.test/x";
    channel.ChatId = type == T::kTelegram ? "\xc3" : "";
    channel.Secret = type == T::kDingtalk || type == T::kFeishu ? "s\x80" : "";
    const HttpRequest request = PushRequest(channel, "norwik（r\xf0ut）", items, kNowMs);
    EXPECT_FALSE(request.Body.empty());
    if (type == T::kServerchan || type == T::kNtfy) continue;
    const json body = json::parse(request.Body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << request.Body;
    EXPECT_NE(std::string::npos, request.Body.find("h\xEF\xBF\xBDme")) << request.Body;
  }
}

// Each service's limit on one message's text: the records that fit, then
// how many were left out; one record too long for it is cut.
TEST(PushTest, AMessageNeverExceedsItsServicesLimit) {
  using T = PushChannelConfig;
  struct Case {
    T::Type type;
    size_t most;
    bool bytes;
  };
  const Case kCases[] = {
      {T::kWecom, 2048, true},       {T::kDingtalk, 4096, false}, {T::kFeishu, 4096, false},
      {T::kServerchan, 4096, false}, {T::kBark, 4096, false},     {T::kNtfy, 4096, true},
      {T::kTelegram, 4096, false},
  };
  // The field that carries the lines.
  auto textOf = [](T::Type type, const HttpRequest& r) -> std::string {
    if (type == T::kNtfy) return r.Body;
    if (type == T::kServerchan) {
      for (const auto& [k, v] : DecodeForm(r.Body).Value)
        if (k == "desp") return v;
      return "";
    }
    const json body = json::parse(r.Body);
    if (type == T::kFeishu) return body["content"]["text"];
    if (type == T::kBark || type == T::kTelegram) return body[type == T::kBark ? "body" : "text"];
    return body["text"]["content"];
  };
  auto length = [](const std::string& text, bool bytes) {
    if (bytes) return text.size();
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
  };
  std::vector<PushItem> many;
  for (int i = 0; i < 300; ++i) {
    many.push_back({PushItem::kChanged, Event("记录" + std::to_string(i), "240e:3a1:4c:8e10::1",
                                              "240e:3a1:4c:8e10::2")});
  }
  std::vector<PushItem> one{{PushItem::kFailed, Event("home", "")}};
  one[0].Event.Reason = std::string(9000, 'x');
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    PushChannelConfig channel;
    channel.What = c.type;
    channel.Url = "https://push.test/x";
    const std::string text = textOf(c.type, PushRequest(channel, kTitle, many, kNowMs));
    EXPECT_LE(length(text, c.bytes), c.most);
    // The lines kept and the count of the rest account for every record.
    const size_t kept = static_cast<size_t>(std::count(text.begin(), text.end(), 'A'));
    const std::string count = "…（另有 " + std::to_string(many.size() - kept) + " 条）";
    EXPECT_TRUE(text.ends_with(count)) << text.substr(text.size() - 60);
    EXPECT_GT(kept, 10u);
    const std::string cut = textOf(c.type, PushRequest(channel, kTitle, one, kNowMs));
    EXPECT_LE(length(cut, c.bytes), c.most);
    EXPECT_NE(std::string::npos, cut.find("home.example.com A 刷新失败：xxx"));
  }
  // A webhook takes the records as data: all of them.
  PushChannelConfig webhook;
  webhook.Url = "https://push.test/x";
  EXPECT_EQ(many.size(), json::parse(PushRequest(webhook, kTitle, many, kNowMs).Body).size());
}

// A service that answers with a redirect has not taken the message, and
// nothing goes to where it points.
TEST(PushTest, ARedirectIsAFailedDelivery) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::TestCertificate cert = testing::MakeTestCertificate();
  env.Set("SSL_CERT_FILE", dir.Write("ca.pem", cert.CaPem));
  testing::FakePushServer server(cert);
  server.SetOverride([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/hook") return false;
    res.status = 302;
    res.set_header("Location", server.Url() + "/elsewhere?key=SECRET");
    return true;
  });
  EventLoop loop;
  CurlHttpClient http(loop);
  PushChannelConfig channel;
  channel.Url = server.Url() + "/hook";
  const Result<HttpResponse> reply =
      loop.RunUntilDone(http.Do(PushRequest(channel, kTitle, TwoItems(), kNowMs))).Value;
  std::string why;
  EXPECT_EQ(PushOutcome::kRetry, ReadPushReply(channel.What, reply, &why));
  EXPECT_EQ("refused to follow a 302 redirect (127.0.0.1)", why);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ("/hook", server.Requests()[0].Path);
}

// The reporter and its channels against a scripted client.
class PushReporterTest : public ::testing::Test {
 protected:
  PushReporterTest() {
    for (const char* name : {"a", "b"}) {
      PushChannelConfig channel;
      channel.Name = std::string("push<") + name + ">";
      channel.What = PushChannelConfig::kWebhook;
      channel.Url = std::string("https://push.test/") + name + "?key=KEY-" + name;
      channel.Failures = std::string(name) == "b";
      config_.PushChannels.push_back(channel);
    }
    config_.Verbose = true;
  }

  // The records of each request that went to channel `name`.
  std::vector<Lines> Sent(const std::string& name) {
    std::vector<Lines> out;
    for (const HttpRequest& r : http_.Requests()) {
      if (r.Url.find("/" + name + "?") == std::string::npos) continue;
      Lines records;
      for (const json& o : json::parse(r.Body)) {
        records.push_back(o["result"].get<std::string>() + " " + o["record"].get<std::string>());
      }
      out.push_back(records);
    }
    return out;
  }

  RecordEvent Failure(const std::string& prefix) {
    RecordEvent e = Event(prefix, "203.0.113.7");
    e.Failed = true;
    e.Changed = false;
    e.Reason = "refused";
    return e;
  }

  Config config_;
  EventLoop loop_;
  testing::FakeHttpClient http_;
  Lines lines_;
  Logger log_{
      [this](std::string_view line) { lines_.emplace_back(testing::StripTimePrefix(line)); },
      [] { return std::chrono::system_clock::now(); }};
};

TEST_F(PushReporterTest, OneMessageARunAndAFailureOnlyAtItsStart) {
  for (const char* name : {"a", "b"})
    http_.Reply(std::string("https://push.test/") + name + "?key=KEY-" + name, "");
  PushReporter push(loop_, http_, log_, config_, "t", {1ms, 1ms});
  UpdateState state(0, 0);
  // Ten records in one run: one message.
  for (int i = 0; i < 10; ++i) push.Record(Event("h" + std::to_string(i), "240e::1"));
  push.RunEnded(state, true, 0);
  // A failure, the same failure again, then its recovery that set nothing.
  push.Record(Failure("home"));
  push.RunEnded(state, true, 1);
  push.Record(Failure("home"));
  push.RunEnded(state, true, 2);
  RecordEvent right = Event("home", "203.0.113.7");
  right.Changed = false;
  push.Record(right);
  push.RunEnded(state, true, 3);
  // Failing again, then put right with a new value: a change.
  push.Record(Failure("home"));
  push.RunEnded(state, true, 4);
  push.Record(Event("home", "203.0.113.9", "203.0.113.7"));
  push.Record(right);  // the same record again in the run: listed once
  push.RunEnded(state, true, 5);
  ASSERT_FALSE(loop_.Run().Failed());

  std::vector<Lines> a = Sent("a");
  ASSERT_EQ(2u, a.size()) << "changes only";
  EXPECT_EQ(10u, a[0].size());
  EXPECT_EQ(Lines({"refreshed home.example.com"}), a[1]);
  EXPECT_EQ((std::vector<Lines>{a[0],
                                {"failed home.example.com"},
                                {"recovered home.example.com"},
                                {"failed home.example.com"},
                                {"refreshed home.example.com"}}),
            Sent("b"));
  EXPECT_TRUE(lines_.empty());
}

NORWIK_TEST_LABEL("concurrent", "PushReporterTest.AFailingChannel*");
TEST_F(PushReporterTest, AFailingChannelTriesTwiceMoreThenGivesUpAlone) {
  http_.Reply("https://push.test/a?key=KEY-a", "", 503);
  http_.Reply("https://push.test/b?key=KEY-b", "");
  http_.Delay(loop_, 1ms);
  PushReporter push(loop_, http_, log_, config_, "t", {20ms, 40ms});
  UpdateState state(0, 0);
  const auto start = EventLoop::Clock::now();
  push.Record(Event("home", "203.0.113.7"));
  push.RunEnded(state, true, 0);
  EXPECT_LT(EventLoop::Clock::now() - start, 10ms) << "the run is not held back";
  ASSERT_FALSE(loop_.Run().Failed());
  EXPECT_GE(EventLoop::Clock::now() - start, 60ms);
  EXPECT_EQ(3u, Sent("a").size());
  EXPECT_EQ(1u, Sent("b").size());
  EXPECT_EQ(Lines({"push<a>：home.example.com，推送失败，已放弃：HTTP 503\n"}), lines_);
}

TEST_F(PushReporterTest, AFullQueueDropsTheOldestAndSaysSo) {
  http_.Reply("https://push.test/a?key=KEY-a", "");
  http_.Reply("https://push.test/b?key=KEY-b", "");
  http_.Delay(loop_, 1ms);
  PushChannel channel(loop_, http_, log_, true, config_.PushChannels[0]);
  for (size_t i = 0; i < kMaxPendingPushes + 3; ++i) {
    channel.Send("t", {{PushItem::kChanged, Event("h" + std::to_string(i), "240e::1")}});
  }
  // The first went out at once; of the rest, the oldest two went.
  EXPECT_EQ(kMaxPendingPushes, channel.Pending());
  EXPECT_EQ(Lines({"push<a>：h1.example.com，消息过多，已丢弃\n",
                   "push<a>：h2.example.com，消息过多，已丢弃\n"}),
            lines_);
  ASSERT_FALSE(loop_.Run().Failed());
  EXPECT_EQ(kMaxPendingPushes + 1, Sent("a").size());
}

// "events = …, start": after the first run, what became of every record
// of it, in one message, once; the other channels as ever.
TEST_F(PushReporterTest, TheFirstRunsMessageTellsOfEveryRecord) {
  config_.PushChannels[0].Start = true;
  for (const char* name : {"a", "b"})
    http_.Reply(std::string("https://push.test/") + name + "?key=KEY-" + name, "");
  PushReporter push(loop_, http_, log_, config_, "t", {1ms, 1ms});
  UpdateState state(0, 0);
  push.ProbeFailed({.Family = IpFamily::kIpv6, .Index = 1}, "no route", true);
  RecordEvent right = Event("home", "203.0.113.7");
  right.Changed = false;
  push.Record(right);
  push.Record(Event("nas", "203.0.113.7", "198.51.100.9"));
  push.Record(Failure("vpn"));
  push.RunEnded(state, true, 0);
  push.Record(Event("home", "203.0.113.8", "203.0.113.7"));
  push.RunEnded(state, true, 1);
  ASSERT_FALSE(loop_.Run().Failed());
  EXPECT_EQ((std::vector<Lines>{{"no_address ", "right home.example.com",
                                 "refreshed nas.example.com", "failed vpn.example.com"},
                                {"refreshed home.example.com"}}),
            Sent("a"));
  EXPECT_EQ((std::vector<Lines>{{"refreshed nas.example.com", "failed vpn.example.com"},
                                {"refreshed home.example.com"}}),
            Sent("b"));
  // As text: the title says so, and a family without an address is named.
  std::vector<PushItem> items{{PushItem::kNoAddress, {}}, {PushItem::kRight, right}};
  items[0].Event.Record.Type = RecordType::kAaaa;
  items[0].Event.Reason = "no route";
  EXPECT_EQ("t 已启动\nIPv6 地址获取失败：no route\nhome.example.com A 203.0.113.7（已是此值）",
            PushText(PushStartTitle("t"), items));
}

// A key is blotted before the reason is cut to a log line's length, so no
// part of it shows where the cut falls inside it.
TEST_F(PushReporterTest, AKeyAcrossTheCutIsNeverShown) {
  const std::string url = "https://push.test/a?key=KEY-a";
  for (size_t at : {kMaxLogText - 5, kMaxLogText - 3, kMaxLogText - 1}) {
    lines_.clear();
    testing::FakeHttpClient http;
    http.Fail(url, std::string(at, 'x') + "KEY-a and more");
    PushChannel channel(loop_, http, log_, true, config_.PushChannels[0], {});
    channel.Send("t", {{PushItem::kChanged, Event("home", "203.0.113.7")}});
    ASSERT_FALSE(loop_.Run().Failed());
    ASSERT_EQ(1u, lines_.size());
    EXPECT_EQ(std::string::npos, lines_[0].find("KEY")) << lines_[0];
  }
}

// However many channels there are, at most kMaxPushesInFlight exchanges
// are under way at once, and every message goes out.
TEST_F(PushReporterTest, AtMostFourExchangesAtOnce) {
  class Counting : public HttpClient {
   public:
    explicit Counting(EventLoop& loop) : loop_(loop) {}
    Task<Result<HttpResponse>> Do(HttpRequest) override {
      most = std::max(most, ++now);
      co_await loop_.SleepUntil(EventLoop::Clock::now() + 2ms);
      --now;
      ++done;
      HttpResponse r;
      r.Status = 200;
      co_return {r, Error()};
    }
    EventLoop& loop_;
    size_t now = 0, most = 0, done = 0;
  } http(loop_);
  Config config;
  for (size_t i = 0; i < kMaxPushChannels; ++i) {
    PushChannelConfig channel = config_.PushChannels[0];
    channel.Name = "push<" + std::to_string(i) + ">";
    config.PushChannels.push_back(channel);
  }
  PushReporter push(loop_, http, log_, config, "t", {1ms, 1ms});
  UpdateState state(0, 0);
  for (int run = 0; run < 3; ++run) {
    push.Record(Event("home", "203.0.113." + std::to_string(run)));
    push.RunEnded(state, true, run);
  }
  ASSERT_FALSE(loop_.Run().Failed());
  EXPECT_EQ(kMaxPushesInFlight, http.most);
  EXPECT_EQ(3 * kMaxPushChannels, http.done);
}

}  // namespace
}  // namespace norwik
