#include "norwik/providers/dnspod/legacy.h"

#include <gtest/gtest.h>

#include "norwik/os/loop.h"
#include "norwik/testing/await.h"
#include "norwik/testing/dnspod_peer.h"
#include "norwik/testing/fake_http.h"
#include "norwik/testing/fixtures.h"
#include "norwik/testing/labels.h"

namespace norwik {
namespace {

using norwik::testing::FakeHttpClient;
using norwik::testing::Fixture;

constexpr char kApi[] = "https://api.test";
constexpr char kListUrl[] = "https://api.test/Record.List";
constexpr char kDdnsUrl[] = "https://api.test/Record.Ddns";
constexpr char kToken[] = "123,abc def";

std::string RecordsReply(const std::string& records) {
  return R"({"status":{"code":"1","message":"ok"},"records":[)" + records + "]}";
}

std::string ARecord(const std::string& id, const std::string& name, const std::string& value,
                    const std::string& line = "默认", const std::string& type = "A") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","type":")" + type +
         R"(","value":")" + value + R"(","line":")" + line + R"("})";
}

class DNSPodTest : public ::testing::Test {
 protected:
  FakeHttpClient http_;
  DNSPod client_{kToken, kApi, http_};
};

// Record.Ddns sends the listed TTL back: left out, DNSPod resets it.
TEST_F(DNSPodTest, UpdatesTheFirstMatchingARecord) {
  http_.Reply(kListUrl, Fixture("record-list-ok.json"));
  http_.Reply(kDdnsUrl, Fixture("record-ddns-ok.json"));

  const ApiOutcome err =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  ASSERT_FALSE(err.Failed()) << err.Reason;

  std::vector<HttpRequest> requests = http_.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(HttpMethod::kPost, requests[0].Method);
  EXPECT_EQ(kListUrl, requests[0].Url);
  EXPECT_EQ(std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"},
            requests[0].Headers);
  EXPECT_EQ(
      "domain=example.com&format=json&login_token=123%2Cabc+def&record_type=A&sub_domain=home",
      requests[0].Body);
  EXPECT_EQ(kDdnsUrl, requests[1].Url);
  EXPECT_EQ(
      "domain=example.com&format=json&login_token=123%2Cabc+def&record_id=1000002&"
      "record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&ttl=600&value=203.0.113.25",
      requests[1].Body);
  EXPECT_EQ(kMaxApiBody, requests[1].MaxBody);
  EXPECT_EQ(kExchangeTimeout, requests[1].Timeout);
}

TEST_F(DNSPodTest, RecordLookupCases) {
  struct Case {
    const char* what;
    std::string listReply;
    std::string wantError;  // "" for success
    int wantRequests;
    std::string wantDdnsBody;  // when a change was sent
  };
  const std::string common = "domain=z.com&format=json&login_token=123%2Cabc+def";
  const Case kCases[] = {
      {"already current: one request", RecordsReply(ARecord("1", "home", "203.0.113.7")), "", 1,
       ""},
      {"AAAA only", RecordsReply(ARecord("1", "home", "2001:db8::1", "默认", "AAAA")),
       kRecordNotFound, 1, ""},
      {"null records", R"({"status":{"code":"1"},"records":null})", kRecordNotFound, 1, ""},
      {"empty records", RecordsReply(""), kRecordNotFound, 1, ""},
      {"record without id", RecordsReply(ARecord("", "home", "1.1.1.1")), kRecordNotFound, 1, ""},
      {"name compared without letter case, as DNS does",
       RecordsReply(ARecord("1", "Home", "1.1.1.1")), "", 2,
       common + "&record_id=1&record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=203.0.113.7"},
      {"first of two A records",
       RecordsReply(ARecord("1", "home", "1.1.1.1") + "," + ARecord("2", "home", "203.0.113.7")),
       "", 2, common + "&record_id=1&record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=203.0.113.7"},
      {"empty line name sent empty", RecordsReply(ARecord("3", "home", "1.1.1.1", "")), "", 2,
       common + "&record_id=3&record_line=&sub_domain=home&value=203.0.113.7"},
      {"status 500 with a good body", "", "", 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    DNSPod client(kToken, kApi, http);
    if (c.listReply.empty()) {
      http.Reply(kListUrl, RecordsReply(ARecord("9", "home", "1.1.1.1")), 500);
    } else {
      http.Reply(kListUrl, c.listReply);
    }
    http.Reply(kDdnsUrl, R"({"status":{"code":"1"}})");
    const ApiOutcome err =
        testing::Await(client.SetRecord({"z.com", "home", RecordType::kA}, "203.0.113.7"));
    EXPECT_EQ(!c.wantError.empty(), err.Failed());
    EXPECT_EQ(c.wantError, err.Reason);
    std::vector<HttpRequest> requests = http.Requests();
    ASSERT_EQ(static_cast<size_t>(c.wantRequests), requests.size());
    if (!c.wantDdnsBody.empty()) {
      EXPECT_EQ(c.wantDdnsBody, requests[1].Body);
    }
    EXPECT_TRUE(DNSPodTestPeer(client).CachedRecordList("z.com", "home") != nullptr);
  }
}

// The entry's record is the one on its line (without one, the one on 默认,
// else the first listed); a change keeps it on its line and sends the
// entry's TTL, else the listed one; a creation sends both; a TTL the plan
// refuses is said with its cause.
TEST(DNSPodRecordTest, KeepsTheEntrysLineAndTtl) {
  auto record = [](const std::string& id, const std::string& line, const std::string& value,
                   const std::string& ttl, const std::string& name = "home") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","type":"A","value":")" + value +
           R"(","line":")" + line + R"(","ttl":")" + ttl + R"("})";
  };
  const std::string moved = "198.51.100.1";
  const std::string common = "domain=z.com&format=json&login_token=123%2Cabc+def";
  const std::string ddns = std::string(kApi) + "/Record.Ddns";
  const std::string create = std::string(kApi) + "/Record.Create";
  struct Case {
    const char* what;
    RecordSpec entry;
    std::string listed;  // the records of Record.List
    bool createMissing;
    std::string changeReply;  // of the change or creation
    std::string wantUrl;      // of the second request; "" for none
    std::string wantBody;
    std::string wantReason;  // "" for success
  };
  const std::string ok = R"({"status":{"code":"1"}})";
  const Case kCases[] = {
      {"no line: the record on 默认, not the first listed",
       {"z.com", "home"},
       record("1", "境外", moved, "600") + "," + record("2", "默认", "203.0.113.9", "120"),
       false,
       ok,
       ddns,
       common +
           "&record_id=2&record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&ttl=120&value=" + moved,
       ""},
      {"no line, none on 默认: the first listed",
       {"z.com", "home"},
       record("1", "境外", "203.0.113.9", "600") + "," + record("2", "电信", moved, "600"),
       false,
       ok,
       ddns,
       common +
           "&record_id=1&record_line=%E5%A2%83%E5%A4%96&sub_domain=home&ttl=600&value=" + moved,
       ""},
      {"line 电信: its record, kept on it",
       {"z.com", "home", RecordType::kA, "电信"},
       record("1", "默认", moved, "600") + "," + record("2", "电信", "203.0.113.9", "600"),
       false,
       ok,
       ddns,
       common +
           "&record_id=2&record_line=%E7%94%B5%E4%BF%A1&sub_domain=home&ttl=600&value=" + moved,
       ""},
      {"line 电信 holds it: nothing sent",
       {"z.com", "home", RecordType::kA, "电信"},
       record("1", "默认", "203.0.113.9", "600") + "," + record("2", "电信", moved, "600"),
       false,
       ok,
       "",
       "",
       ""},
      {"line 联通 not listed, create_missing off: not found",
       {"z.com", "home", RecordType::kA, "联通"},
       record("1", "默认", moved, "600"),
       false,
       ok,
       "",
       "",
       kRecordNotFound},
      {"line 联通 not listed: created on it, with the entry's TTL",
       {"z.com", "home", RecordType::kA, "联通", 300},
       record("1", "默认", moved, "600"),
       true,
       R"({"status":{"code":"1"},"record":{"id":"7"}})",
       create,
       common +
           "&record_line=%E8%81%94%E9%80%9A&record_type=A&sub_domain=home&ttl=300&value=" + moved,
       ""},
      {"the address held with another TTL: changed to the entry's",
       {"z.com", "home", RecordType::kA, "", 120},
       record("1", "默认", moved, "600"),
       false,
       ok,
       ddns,
       common +
           "&record_id=1&record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&ttl=120&value=" + moved,
       ""},
      {"the address and the entry's TTL held: nothing sent",
       {"z.com", "home", RecordType::kA, "", 600},
       record("1", "默认", moved, "600"),
       false,
       ok,
       "",
       "",
       ""},
      {"a record listed without a TTL gets none sent",
       {"z.com", "home"},
       R"({"id":"1","name":"home","type":"A","value":"203.0.113.9","line":"默认"})",
       false,
       ok,
       ddns,
       common + "&record_id=1&record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=" + moved,
       ""},
      {"a TTL the plan refuses",
       {"z.com", "home", RecordType::kA, "", 60},
       record("1", "默认", moved, "600"),
       false,
       R"({"status":{"code":"32","message":"TTL值太小"}})",
       ddns,
       common + "&record_id=1&record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&ttl=60&value=" + moved,
       "DNSPod 32：TTL值太小；ttl = 60 is below what this DNSPod plan allows (the free plan's "
       "least is 600)"},
      {"an unknown line: DNSPod's refusal",
       {"z.com", "home", RecordType::kA, "火星"},
       "",
       true,
       R"({"status":{"code":"26","message":"记录线路错误"}})",
       create,
       common + "&record_line=%E7%81%AB%E6%98%9F&record_type=A&sub_domain=home&value=" + moved,
       "DNSPod 26：记录线路错误"},
      {"the wildcard *",
       {"z.com", "*"},
       record("1", "默认", "203.0.113.9", "600", "*"),
       false,
       ok,
       ddns,
       common + "&record_id=1&record_line=%E9%BB%98%E8%AE%A4&sub_domain=%2A&ttl=600&value=" + moved,
       ""},
      {"the wildcard *.home",
       {"z.com", "*.home"},
       record("1", "默认", "203.0.113.9", "600", "*.home"),
       false,
       ok,
       ddns,
       common +
           "&record_id=1&record_line=%E9%BB%98%E8%AE%A4&sub_domain=%2A.home&ttl=600&value=" + moved,
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    DNSPod client(kToken, kApi, http, ProviderOptions{.CreateMissing = c.createMissing});
    http.Reply(kListUrl, RecordsReply(c.listed));
    http.Reply(ddns, c.changeReply);
    http.Reply(create, c.changeReply);
    const ApiOutcome out = testing::Await(client.SetRecord(c.entry, moved));
    EXPECT_EQ(c.wantReason, out.Reason);
    const std::vector<HttpRequest>& requests = http.Requests();
    ASSERT_EQ(c.wantUrl.empty() ? 1u : 2u, requests.size());
    EXPECT_EQ(common + "&record_type=A&sub_domain=" +
                  (c.entry.Name[0] == '*' ? "%2A" + c.entry.Name.substr(1) : c.entry.Name),
              requests[0].Body);
    if (c.wantUrl.empty()) continue;
    EXPECT_EQ(c.wantUrl, requests[1].Url);
    EXPECT_EQ(c.wantBody, requests[1].Body);
  }
}

TEST_F(DNSPodTest, RefusedOrUndecodableListLeavesCacheUntouched) {
  struct Case {
    const char* what;
    std::string reply;
    std::string wantReason;  // "*" for the decoder's text
    bool wantNotFound = false;
  };
  const Case kCases[] = {
      {"refused without message", R"({"status":{"code":"-1"}})", "DNSPod -1"},
      {"refused with message", Fixture("record-list-bad-token.json"),
       "DNSPod 10002：The login token ID is invalid"},
      {"no records: code 10", Fixture("record-list-no-records.json"), "DNSPod 10：No records",
       true},
      {"null reply", "null", "DNSPod "},
      {"numeric ids", R"({"status":{"code":"1"},"records":[{"id":1,"name":"home","type":"A"}]})",
       "*"},
      {"html error page", "<html><body>502 Bad Gateway</body></html>", "*"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    DNSPod client(kToken, kApi, http);
    http.Reply(kListUrl, Fixture("record-list-ok.json"));
    ASSERT_FALSE(
        testing::Await(DNSPodTestPeer(client).GetRecordList("example.com", "home")).Failed());
    ASSERT_NE(nullptr, DNSPodTestPeer(client).CachedRecordList("example.com", "home"));
    const RecordList before = *DNSPodTestPeer(client).CachedRecordList("example.com", "home");

    http.Reply(kListUrl, c.reply);
    const ApiOutcome err =
        testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.7"));
    ASSERT_TRUE(err.Failed());
    if (c.wantReason == "*") {
      EXPECT_TRUE(err.Reason.starts_with("HTTP 200：reply decoding: ")) << err.Reason;
    } else {
      EXPECT_EQ(c.wantReason, err.Reason);
    }
    // Only the API's explicit word is "not found", which create_missing answers.
    EXPECT_EQ(c.wantNotFound, err.What == ApiOutcome::kNotFound);
    ASSERT_NE(nullptr, DNSPodTestPeer(client).CachedRecordList("example.com", "home"));
    EXPECT_EQ(before, *DNSPodTestPeer(client).CachedRecordList("example.com", "home"));
    EXPECT_EQ(2u, http.Requests().size());  // the list twice, never Record.Ddns
  }
}

TEST_F(DNSPodTest, DdnsReplyCases) {
  struct Case {
    std::string reply;
    bool wantOk;
    std::string wantReason;  // "*" for the decoder's text
  };
  const Case kCases[] = {
      {Fixture("record-ddns-ok.json"), true, ""},
      {Fixture("record-ddns-bad-record-id.json"), false, "DNSPod 8：记录ID错误"},
      {R"({"status":{"code":"0","message":"Action completed successful"}})", false,
       "DNSPod 0：Action completed successful"},
      {"null", false, "DNSPod "},
      {R"({"status":{"code":1}})", false, "*"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reply);
    FakeHttpClient http;
    DNSPod client(kToken, kApi, http);
    http.Reply(kListUrl, Fixture("record-list-ok.json"));
    http.Reply(kDdnsUrl, c.reply);
    const ApiOutcome err =
        testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
    EXPECT_EQ(!c.wantOk, err.Failed());
    if (c.wantReason == "*") {
      EXPECT_TRUE(err.Reason.starts_with("HTTP 200：reply decoding: ")) << err.Reason;
    } else {
      EXPECT_EQ(c.wantReason, err.Reason);
    }
  }
}

TEST_F(DNSPodTest, TransportErrorsComeBackUnchanged) {
  http_.Fail(kListUrl, "Could not resolve host: api.test");
  EXPECT_EQ(
      "Could not resolve host: api.test",
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "1.2.3.4")).Reason);

  http_.Reply(kListUrl, Fixture("record-list-ok.json"));
  http_.Fail(kDdnsUrl, "Operation timed out after 10000 milliseconds with 0 bytes received");
  EXPECT_EQ(
      "Operation timed out after 10000 milliseconds with 0 bytes received",
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "1.2.3.4")).Reason);
}

NORWIK_TEST_LABEL("concurrent", "DNSPodTest.InterleavedRunsShareOneClient");
TEST_F(DNSPodTest, InterleavedRunsShareOneClient) {
  // Every answer waits a millisecond on the loop, so the updates of all lanes
  // interleave, also within one zone.
  EventLoop loop;
  http_.Delay(loop, std::chrono::milliseconds(1));
  http_.Reply(kListUrl, Fixture("record-list-ok.json"));
  http_.Reply(kDdnsUrl, Fixture("record-ddns-ok.json"));
  constexpr int kLanes = 16;
  int failures = 0;
  auto lane = [](DNSPod& client, std::string zone, int* failed) -> Task<void> {
    // (A named RecordSpec: gcc 12 mishandles a braced temporary among a co_await's
    // arguments.)
    const RecordSpec home{zone, "home", RecordType::kA};
    for (int j = 0; j < 20; ++j) {
      const ApiOutcome out = co_await client.SetRecord(home, "203.0.113." + std::to_string(j));
      if (out.Failed()) ++*failed;
    }
  };
  for (int i = 0; i < kLanes; ++i) {
    loop.Spawn(lane(client_, i % 2 ? "example.com" : "example.org", &failures));
  }
  EXPECT_EQ(kLanes, loop.LiveTasks());
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ(0, failures);
  EXPECT_NE(nullptr, DNSPodTestPeer(client_).CachedRecordList("example.com", "home"));
  EXPECT_NE(nullptr, DNSPodTestPeer(client_).CachedRecordList("example.org", "home"));
  EXPECT_EQ(2u * kLanes * 20, http_.Requests().size());
}

TEST_F(DNSPodTest, OutcomesSayWhyAndWhetherTheTokenIsAtFault) {
  struct Case {
    const char* what;
    std::string listReply;
    long listStatus;
    std::string ddnsReply;
    bool wantAccountLevel;
    std::string wantReason;
  };
  const Case kCases[] = {
      {"bad token", Fixture("record-list-bad-token.json"), 200, "", true,
       "DNSPod 10002：The login token ID is invalid"},
      {"login failed", R"({"status":{"code":"-1","message":"登录失败"}})", 200, "", true,
       "DNSPod -1：登录失败"},
      {"account blocked", R"({"status":{"code":"-8"}})", 200, "", true, "DNSPod -8"},
      {"region protection", R"({"status":{"code":"85","message":"m"}})", 200, "", true,
       "DNSPod 85：m"},
      {"domain locked", R"({"status":{"code":"21","message":"域名已锁定"}})", 200, "", false,
       "DNSPod 21：域名已锁定"},
      {"no records", Fixture("record-list-no-records.json"), 200, "", false,
       "DNSPod 10：No records"},
      {"too many requests", "<html>slow down</html>", 429, "", true, "HTTP 429："},
      {"html error page", "<html>502</html>", 502, "", false, "HTTP 502："},
      {"ddns refused", Fixture("record-list-ok.json"), 200,
       Fixture("record-ddns-bad-record-id.json"), false, "DNSPod 8：记录ID错误"},
      {"ddns login failed", Fixture("record-list-ok.json"), 200,
       R"({"status":{"code":"-1","message":7}})", true, "DNSPod -1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    DNSPod client(kToken, kApi, http);
    http.Reply(kListUrl, c.listReply, c.listStatus);
    http.Reply(kDdnsUrl, c.ddnsReply);
    ApiOutcome out =
        testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
    ASSERT_TRUE(out.Failed());
    EXPECT_EQ(c.wantAccountLevel, (out.What == ApiOutcome::kAccountFailure));
    EXPECT_TRUE(out.Reason.starts_with(c.wantReason)) << out.Reason;
  }

  // A transport error that echoes the token, raw or form-encoded, is blotted.
  FakeHttpClient http;
  DNSPod client(kToken, kApi, http);
  http.Fail(kListUrl, "proxy said: 123,abc def and 123%2Cabc+def");
  ApiOutcome out =
      testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "1.2.3.4"));
  EXPECT_EQ("proxy said: *** and ***", out.Reason);
}

// Every kind of reason is blotted of the token, alone or in its pair: the
// provider's own message, the decoder's text (which quotes what it last
// read) and a refused change's message.
TEST_F(DNSPodTest, NoReasonShowsTheToken) {
  struct Case {
    const char* what;
    std::string listReply;
    std::string ddnsReply;
    bool quoted = true;  // the reason quotes the token, blotted
  };
  const Case kCases[] = {
      {"list message", R"({"status":{"code":"-1","message":"login failed for 123,abc def"}})", ""},
      {"token alone", R"({"status":{"code":"-1","message":"bad token abc def"}})", ""},
      {"encoded in a message", R"({"status":{"code":"-1","message":"got abc%20def"}})", ""},
      {"decoder's error", R"({"status":{"code":"-1","message":"abc def)", "", false},
      {"ddns message", Fixture("record-list-ok.json"),
       R"({"status":{"code":"-1","message":"token ABC abc+def refused"}})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    DNSPod client(kToken, kApi, http);
    http.Reply(kListUrl, c.listReply);
    http.Reply(kDdnsUrl, c.ddnsReply);
    ApiOutcome out =
        testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
    ASSERT_TRUE(out.Failed());
    EXPECT_EQ(std::string::npos, out.Reason.find("abc")) << out.Reason;
    if (c.quoted) {
      EXPECT_NE(std::string::npos, out.Reason.find("***")) << out.Reason;
    }
  }
}

// AAAA records go through Record.Modify, which resets a TTL that it is not
// sent: the record's own line and TTL go with the new value.
TEST_F(DNSPodTest, ModifiesAnAaaaRecordKeepingItsLineAndTtl) {
  constexpr char kModifyUrl[] = "https://api.test/Record.Modify";
  http_.Reply(kListUrl, RecordsReply(
      R"({"id":"1000002","name":"home","type":"A","value":"192.0.2.10","line":"默认","ttl":"600"},)"
      R"({"id":"1000003","name":"home","type":"AAAA","value":"2001:DB8:0::10","line":"电信",)"
      R"("ttl":"120"})"));
  http_.Reply(kModifyUrl, R"({"status":{"code":"1","message":"ok"},"record":{"id":1000003}})");

  // The stored text is not canonical, but it is the same address: no change.
  ApiOutcome same =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kAaaa}, "2001:db8::10"));
  EXPECT_FALSE(same.Failed()) << same.Reason;
  EXPECT_FALSE(same.Changed);
  ASSERT_EQ(1u, http_.Requests().size());
  EXPECT_EQ(
      "domain=example.com&format=json&login_token=123%2Cabc+def&record_type=AAAA&sub_domain=home",
      http_.Requests()[0].Body);

  ApiOutcome changed = testing::Await(
      client_.SetRecord({"example.com", "home", RecordType::kAaaa}, "240e:3b0:1:2::10"));
  ASSERT_FALSE(changed.Failed()) << changed.Reason;
  EXPECT_TRUE(changed.Changed);
  EXPECT_EQ("2001:DB8:0::10", changed.OldValue);
  ASSERT_EQ(3u, http_.Requests().size());
  EXPECT_EQ(kModifyUrl, http_.Requests()[2].Url);
  EXPECT_EQ("domain=example.com&format=json&login_token=123%2Cabc+def&record_id=1000003&"
            "record_line=%E7%94%B5%E4%BF%A1&record_type=AAAA&sub_domain=home&ttl=120&"
            "value=240e%3A3b0%3A1%3A2%3A%3A10",
            http_.Requests()[2].Body);

  http_.Reply(kModifyUrl, R"({"status":{"code":"8","message":"记录ID错误"}})");
  ApiOutcome refused = testing::Await(
      client_.SetRecord({"example.com", "home", RecordType::kAaaa}, "240e:3b0:1:2::11"));
  EXPECT_EQ("DNSPod 8：记录ID错误", refused.Reason);
  EXPECT_FALSE((refused.What == ApiOutcome::kAccountFailure));
}

TEST_F(DNSPodTest, AnAaaaEntryNeedsAnAaaaRecord) {
  // A list that has only an A record of the name (a service that ignored the
  // type) is no AAAA record to change.
  http_.Reply(kListUrl, RecordsReply(ARecord("1000002", "home", "192.0.2.10")));
  ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kAaaa}, "240e::1"));
  EXPECT_EQ(kRecordNotFound, out.Reason);
  EXPECT_EQ(1u, http_.Requests().size());
  // And an A entry goes through Record.Ddns as ever.
  http_.Reply(kDdnsUrl, Fixture("record-ddns-ok.json"));
  EXPECT_FALSE(
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.9"))
          .Failed());
  EXPECT_EQ(kDdnsUrl, http_.Requests().back().Url);
}

TEST(DNSPodCodesTest, AccountLevelCodes) {
  for (const char* code : {"-1", "-2", "-7", "-8", "83", "85", "10002"}) {
    EXPECT_TRUE(IsAccountLevelCode(code)) << code;
  }
  for (const char* code : {"1", "6", "8", "10", "21", "26", "-15", "", "0"}) {
    EXPECT_FALSE(IsAccountLevelCode(code)) << code;
  }
}

TEST_F(DNSPodTest, ChangedRecordsReportTheirOldValue) {
  http_.Reply(kListUrl, Fixture("record-list-ok.json"));
  http_.Reply(kDdnsUrl, Fixture("record-ddns-ok.json"));
  ApiOutcome changed =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  EXPECT_TRUE(changed.Changed);
  EXPECT_EQ("192.0.2.10", changed.OldValue);
  ApiOutcome same =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "192.0.2.10"));
  EXPECT_FALSE(same.Failed());
  EXPECT_FALSE(same.Changed);
}

// Only a request that changes a record waits for the change rate.
TEST(DNSPodRateTest, OnlyChangesWaitTheirTurn) {
  FakeHttpClient http;
  int turns = 0;
  ProviderOptions options;
  options.BeforeChange = [&turns]() -> Task<void> {
    ++turns;
    co_return;
  };
  DNSPod client(kToken, kApi, http, options);
  http.Reply(kListUrl, Fixture("record-list-ok.json"));
  http.Reply(kDdnsUrl, Fixture("record-ddns-ok.json"));
  EXPECT_FALSE(
      testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "192.0.2.10"))
          .Failed());
  EXPECT_EQ(0, turns) << "the record holds the value: a list, no change";
  EXPECT_FALSE(
      testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.9"))
          .Failed());
  EXPECT_EQ(1, turns);
}

}  // namespace
}  // namespace norwik
