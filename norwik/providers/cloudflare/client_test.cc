#include "norwik/providers/cloudflare/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "norwik/testing/await.h"
#include "norwik/testing/fake_http.h"

namespace norwik {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;

constexpr char kApi[] = "https://cf.example.test/client/v4";
constexpr char kToken[] = "cfToken-0123456789_secret";
constexpr char kZoneId[] = "023e105f4ecef8ad9ca31a8372d0c353";
constexpr char kRecordId[] = "372e67954025e0ba6aaa6d586b9e0b59";

std::string zonesUrl(const std::string& zone = "example.com") {
  return std::string(kApi) + "/zones?name=" + zone;
}
std::string recordsUrl(const std::string& query) {
  return std::string(kApi) + "/zones/" + kZoneId + "/dns_records?" + query;
}
const std::string kHomeA = recordsUrl("type=A&name=home.example.com");
const std::string kRecordUrl =
    std::string(kApi) + "/zones/" + kZoneId + "/dns_records/" + kRecordId;
const std::string kCreateUrl = std::string(kApi) + "/zones/" + kZoneId + "/dns_records";

// The envelope of every reply.
std::string envelope(json result, bool success = true, json errors = json::array()) {
  return json{{"success", success},
              {"errors", std::move(errors)},
              {"messages", json::array()},
              {"result", std::move(result)},
              {"result_info", {{"page", 1}, {"per_page", 100}, {"count", 1}, {"total_count", 1}}}}
      .dump();
}
std::string refused(int code, const std::string& message, json chain = nullptr) {
  json error{{"code", code}, {"message", message}};
  if (!chain.is_null()) error["error_chain"] = std::move(chain);
  return envelope(nullptr, false, json::array({error}));
}
std::string zones(const std::string& name = "example.com") {
  return envelope(json::array({{{"id", kZoneId}, {"name", name}, {"status", "active"}}}));
}
json record(const std::string& name, const std::string& content, int ttl = 300,
            const std::string& type = "A", const std::string& id = kRecordId) {
  return {{"id", id},
          {"zone_id", kZoneId},
          {"zone_name", "example.com"},
          {"name", name},
          {"type", type},
          {"content", content},
          {"proxiable", true},
          {"proxied", true},
          {"ttl", ttl},
          {"comment", "router"},
          {"tags", json::array()},
          {"meta", {{"auto_added", false}}}};
}
// `listed` as Cloudflare lists a record that is not proxied.
json unproxied(json listed) {
  listed["proxied"] = false;
  return listed;
}
std::string records(json list) { return envelope(std::move(list)); }
std::string changed() { return envelope(record("home.example.com", "203.0.113.25")); }

std::map<std::string, std::string> headers(const HttpRequest& request) {
  std::map<std::string, std::string> out;
  for (const std::string& h : request.Headers) {
    const size_t colon = h.find(": ");
    out[h.substr(0, colon)] = h.substr(colon + 2);
  }
  return out;
}

class CloudflareTest : public ::testing::Test {
 protected:
  FakeHttpClient http_;
  Cloudflare client_{kToken, kApi, http_};
};

// Every request carries the token for the API's origin alone and follows no
// redirect; a body is JSON. The zone's id is asked for once.
TEST_F(CloudflareTest, ListsAndChangesWithTheBearerTokenAndOneZoneLookup) {
  http_.Reply(zonesUrl(), zones());
  http_.Reply(kHomeA, records(json::array({record("home.example.com", "192.0.2.10")})));
  http_.Reply(kHomeA, records(json::array({record("home.example.com", "203.0.113.25")})));
  http_.Reply(kRecordUrl, changed());
  const RecordSpec home{"example.com", "home", RecordType::kA};
  const ApiOutcome out = testing::Await(client_.SetRecord(home, "203.0.113.25"));
  ASSERT_FALSE(out.Failed()) << out.Reason;
  EXPECT_TRUE(out.Changed);
  EXPECT_EQ("192.0.2.10", out.OldValue);
  EXPECT_EQ(300, out.Ttl) << "the record keeps its own";
  const ApiOutcome again = testing::Await(client_.SetRecord(home, "203.0.113.25"));
  ASSERT_FALSE(again.Failed()) << again.Reason;
  EXPECT_FALSE(again.Changed);

  struct Want {
    HttpMethod method;
    std::string url;
  };
  const Want kWant[] = {{HttpMethod::kGet, zonesUrl()},
                        {HttpMethod::kGet, kHomeA},
                        {HttpMethod::kPatch, kRecordUrl},
                        {HttpMethod::kGet, kHomeA}};
  ASSERT_EQ(std::size(kWant), http_.Requests().size());
  for (size_t i = 0; i < std::size(kWant); ++i) {
    const HttpRequest& r = http_.Requests()[i];
    SCOPED_TRACE(r.Url);
    EXPECT_EQ(kWant[i].method, r.Method);
    EXPECT_EQ(kWant[i].url, r.Url);
    const auto h = headers(r);
    EXPECT_EQ(std::string("Bearer ") + kToken, h.at("Authorization"));
    EXPECT_EQ(std::vector<std::string>{"Authorization"}, r.OriginOnlyHeaders);
    EXPECT_FALSE(r.FollowRedirects);
    const bool body = r.Method != HttpMethod::kGet;
    EXPECT_EQ(body ? 2u : 1u, h.size());
    if (body) {
      EXPECT_EQ("application/json", h.at("Content-Type"));
    } else {
      EXPECT_EQ("", r.Body);
    }
  }
  // Only the address: the record's TTL, proxied setting and comment stay.
  EXPECT_EQ(R"({"content":"203.0.113.25"})", http_.Requests()[2].Body);
}

// What each entry sends: its name as Cloudflare writes it, percent-encoded
// in the query; a change names only the content, and the TTL when the
// entry sets one; a creation is unproxied with the entry's TTL or 1.
TEST(CloudflareRecordTest, SendsWhatTheEntrySays) {
  struct Case {
    const char* what;
    RecordSpec entry;
    bool createMissing;
    std::string listUrl;
    json listed;          // the records of the name and type
    std::string wantUrl;  // of the third request; "" for none
    json wantBody;
    int wantTtl;  // ApiOutcome::Ttl
  };
  const std::string value = "203.0.113.25";
  const Case kCases[] = {
      {"the TTL that the entry sets is sent",
       {"example.com", "home", RecordType::kA, "", 120},
       false,
       kHomeA,
       json::array({unproxied(record("home.example.com", "192.0.2.10", 300))}),
       kRecordUrl,
       {{"content", value}, {"ttl", 120}},
       120},
      {"the address held with another TTL: changed once, for the TTL",
       {"example.com", "home", RecordType::kA, "", 600},
       false,
       kHomeA,
       json::array({unproxied(record("home.example.com", value, 1))}),
       kRecordUrl,
       {{"content", value}, {"ttl", 600}},
       600},
      {"the address and the TTL held: nothing sent",
       {"example.com", "home", RecordType::kA, "", 600},
       false,
       kHomeA,
       json::array({unproxied(record("home.example.com", value, 600))}),
       "",
       nullptr,
       600},
      // Cloudflare keeps a proxied record's TTL at automatic: the entry's
      // is neither compared with it nor sent.
      {"a proxied record with the address: held, whatever the entry's TTL",
       {"example.com", "home", RecordType::kA, "", 600},
       false,
       kHomeA,
       json::array({record("home.example.com", value, 1)}),
       "",
       nullptr,
       1},
      {"a proxied record with another address: the address alone is sent",
       {"example.com", "home", RecordType::kA, "", 600},
       false,
       kHomeA,
       json::array({record("home.example.com", "192.0.2.10", 1)}),
       kRecordUrl,
       {{"content", value}},
       1},
      {"the apex is the zone's own name; line 默认 is Cloudflare's one",
       {"example.com", "@", RecordType::kAaaa, kDefaultLineName},
       false,
       recordsUrl("type=AAAA&name=example.com"),
       json::array({record("example.com", "2001:db8::1", 1, "AAAA")}),
       kRecordUrl,
       {{"content", "2409:8a00::25"}},
       1},
      {"a wildcard, in another letter case",
       {"Example.com", "*.home", RecordType::kA},
       false,
       std::string(kApi) + "/zones/" + kZoneId + "/dns_records?type=A&name=%2A.home.Example.com",
       json::array({record("*.home.example.com", "192.0.2.10")}),
       kRecordUrl,
       {{"content", value}},
       300},
      {"created without a TTL: automatic, unproxied",
       {"example.com", "new", RecordType::kA},
       true,
       recordsUrl("type=A&name=new.example.com"),
       json::array({record("newer.example.com", "192.0.2.10")}),
       kCreateUrl,
       {{"type", "A"},
        {"name", "new.example.com"},
        {"content", value},
        {"ttl", 1},
        {"proxied", false}},
       0},
      {"created with the entry's TTL",
       {"example.com", "*", RecordType::kAaaa, "", 3600},
       true,
       recordsUrl("type=AAAA&name=%2A.example.com"),
       json::array(),
       kCreateUrl,
       {{"type", "AAAA"},
        {"name", "*.example.com"},
        {"content", "2409:8a00::25"},
        {"ttl", 3600},
        {"proxied", false}},
       3600},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    ProviderOptions options;
    options.CreateMissing = c.createMissing;
    Cloudflare client(kToken, kApi, http, options);
    http.Reply(zonesUrl(c.entry.Zone), zones(c.entry.Zone));
    http.Reply(c.listUrl, records(c.listed));
    http.Reply(kRecordUrl, changed());
    http.Reply(kCreateUrl, changed());
    const std::string address = c.entry.Type == RecordType::kAaaa ? "2409:8a00::25" : value;
    const ApiOutcome out = testing::Await(client.SetRecord(c.entry, address));
    ASSERT_FALSE(out.Failed()) << out.Reason;
    EXPECT_EQ(c.wantTtl, out.Ttl);
    EXPECT_EQ(!c.wantUrl.empty(), out.Changed);
    EXPECT_EQ(c.wantUrl == kCreateUrl, out.Created);
    ASSERT_EQ(c.wantUrl.empty() ? 2u : 3u, http.Requests().size());
    EXPECT_EQ(c.listUrl, http.Requests()[1].Url);
    if (c.wantUrl.empty()) continue;
    const HttpRequest& sent = http.Requests()[2];
    EXPECT_EQ(c.wantUrl, sent.Url);
    EXPECT_EQ(c.wantUrl == kCreateUrl ? HttpMethod::kPost : HttpMethod::kPatch, sent.Method);
    EXPECT_EQ(c.wantBody, json::parse(sent.Body));
  }
}

// Each failure has its kind and reason, at whichever request it comes; the
// token never shows in a reason.
TEST(CloudflareFailureTest, FailuresHaveTheirKindAndReason) {
  enum Step { kZones, kList, kChange };
  struct Case {
    const char* what;
    Step step;
    std::string reply;
    long status;
    ApiOutcome::Kind kind;
    std::string reason;
    int ttl = 0;  // the entry's
  };
  const json ttlChain =
      json::array({{{"code", 9021},
                    {"message",
                     "Invalid TTL. Must be between 60 and 86400 seconds, or 1 for "
                     "Automatic."}}});
  const Case kCases[] = {
      {"a wrong token", kZones, refused(10000, "Authentication error"), 403,
       ApiOutcome::kAccountFailure, "Cloudflare 10000：Authentication error"},
      {"a token refused at the list", kList, refused(10000, "Authentication error"), 403,
       ApiOutcome::kAccountFailure, "Cloudflare 10000：Authentication error"},
      {"a token without DNS Edit", kChange, refused(10000, "Authentication error"), 403,
       ApiOutcome::kAccountFailure, "Cloudflare 10000：Authentication error"},
      {"an invalid token", kZones, refused(9109, "Invalid access token"), 400,
       ApiOutcome::kAccountFailure, "Cloudflare 9109：Invalid access token"},
      {"malformed headers", kZones, refused(6003, "Invalid request headers"), 400,
       ApiOutcome::kAccountFailure, "Cloudflare 6003：Invalid request headers"},
      {"a malformed Authorization", kList, refused(6103, "Invalid format for Authorization header"),
       400, ApiOutcome::kAccountFailure,
       "Cloudflare 6103：Invalid format for Authorization header"},
      {"HTTP 401 whatever the body", kZones, "<html>401</html>", 401, ApiOutcome::kAccountFailure,
       "HTTP 401：reply decoding: "},
      {"HTTP 403 with success true", kList, records(json::array()), 403,
       ApiOutcome::kAccountFailure, "HTTP 403"},
      {"too many requests", kList,
       refused(971,
               "Please wait and consider throttling your request "
               "speed"),
       429, ApiOutcome::kAccountFailure, "Cloudflare 971："},
      {"the record exists", kChange, refused(81057, "Record already exists."), 400,
       ApiOutcome::kEntryFailure, "Cloudflare 81057：Record already exists."},
      {"a TTL refused in the chain", kChange, refused(1004, "DNS Validation Error", ttlChain), 400,
       ApiOutcome::kEntryFailure,
       "Cloudflare 1004：DNS Validation Error（9021：Invalid TTL. Must be between 60 and 86400 "
       "seconds, or 1 for Automatic.）；ttl = 30 is outside what Cloudflare allows for this zone "
       "(60 to 86400, or 1 for automatic; less on Enterprise)",
       30},
      {"a TTL refused alone", kChange, refused(9021, "Invalid TTL"), 400, ApiOutcome::kEntryFailure,
       "Cloudflare 9021：Invalid TTL；ttl = 90000 is outside what Cloudflare allows for this zone "
       "(60 "
       "to 86400, or 1 for automatic; less on Enterprise)",
       90000},
      {"another validation error", kChange, refused(1004, "DNS Validation Error"), 400,
       ApiOutcome::kEntryFailure, "Cloudflare 1004：DNS Validation Error", 30},
      {"a message that quotes the token", kList, refused(1000, std::string("bad token ") + kToken),
       400, ApiOutcome::kEntryFailure, "Cloudflare 1000：bad token ***"},
      {"a gateway's page", kList, "<html>bad gateway</html>", 502, ApiOutcome::kEntryFailure,
       "HTTP 502：reply decoding: "},
      {"success false without errors", kList, envelope(nullptr, false), 400,
       ApiOutcome::kEntryFailure,
       "HTTP 400：reply decoding: \"success\" is false without \"errors\""},
      {"no success", kZones, R"({"result":[]})", 200, ApiOutcome::kEntryFailure,
       "HTTP 200：reply decoding: no \"success\""},
      {"a lookup whose result is an object", kList, changed(), 200, ApiOutcome::kEntryFailure,
       "HTTP 200：reply decoding: \"result\" is not an array"},
      {"a change without a result", kChange, envelope(nullptr), 200, ApiOutcome::kEntryFailure,
       "HTTP 200：reply decoding: no \"result\" object with an \"id\""},
      {"a change whose result has no id", kChange, envelope(json{{"name", "x"}}), 200,
       ApiOutcome::kEntryFailure, "HTTP 200：reply decoding: no \"result\" object with an \"id\""},
      {"a record id that can't stand in a path", kList,
       records(json::array({record("home.example.com", "192.0.2.10", 300, "A", "../x")})), 200,
       ApiOutcome::kEntryFailure,
       "HTTP 200：reply decoding: the record's \"id\" is not an identifier"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    Cloudflare client(kToken, kApi, http);
    http.Reply(zonesUrl(), c.step == kZones ? c.reply : zones(), c.step == kZones ? c.status : 200);
    http.Reply(kHomeA,
               c.step == kList ? c.reply
                               : records(json::array({record("home.example.com", "192.0.2.10")})),
               c.step == kList ? c.status : 200);
    http.Reply(kRecordUrl, c.reply, c.status);
    const ApiOutcome out = testing::Await(
        client.SetRecord({"example.com", "home", RecordType::kA, "", c.ttl}, "203.0.113.25"));
    EXPECT_EQ(c.kind, out.What) << out.Reason;
    // A reason that ends in a colon is the start of one.
    if (c.reason.ends_with(": ") || c.reason.ends_with("：")) {
      EXPECT_TRUE(out.Reason.starts_with(c.reason)) << out.Reason;
    } else {
      EXPECT_EQ(c.reason, out.Reason);
    }
    EXPECT_EQ(std::string::npos, out.Reason.find(kToken)) << out.Reason;
    EXPECT_EQ(static_cast<size_t>(c.step) + 1, http.Requests().size());
  }
}

// A transport's failure (a refused redirect among them) fails the entry
// with its text, the token blotted.
TEST_F(CloudflareTest, ATransportFailureFailsTheEntry) {
  http_.Fail(zonesUrl(),
             std::string("refused to follow a 302 redirect (elsewhere.test) ") + kToken);
  const ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  EXPECT_EQ(ApiOutcome::kEntryFailure, out.What);
  EXPECT_EQ("refused to follow a 302 redirect (elsewhere.test) ***", out.Reason);
}

// A zone that the token can't see fails its entries with a reason that
// says so, and is asked for again at the next try, never kept.
TEST_F(CloudflareTest, AZoneNotFoundIsSaidAndAskedAgain) {
  http_.Reply(zonesUrl(), envelope(json::array()));
  http_.Reply(zonesUrl(), zones("sub.example.com"));  // another zone is no answer
  http_.Reply(zonesUrl(), zones());
  http_.Reply(kHomeA, records(json::array({record("home.example.com", "203.0.113.25")})));
  const RecordSpec home{"example.com", "home", RecordType::kA};
  for (int i = 0; i < 2; ++i) {
    const ApiOutcome out = testing::Await(client_.SetRecord(home, "203.0.113.25"));
    EXPECT_EQ(ApiOutcome::kEntryFailure, out.What);
    EXPECT_EQ("no zone example.com that this token can read (does it have Zone Read for it?)",
              out.Reason);
  }
  const ApiOutcome out = testing::Await(client_.SetRecord(home, "203.0.113.25"));
  EXPECT_FALSE(out.Failed()) << out.Reason;
  EXPECT_EQ(4u, http_.Requests().size());
}

// A missing record is not an error of the provider's: without
// create_missing it is not found; with it, it is created.
TEST_F(CloudflareTest, AMissingRecordIsNotFound) {
  http_.Reply(zonesUrl(), zones());
  http_.Reply(kHomeA, records(json::array()));
  const ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  EXPECT_EQ(ApiOutcome::kNotFound, out.What);
  EXPECT_EQ(kRecordNotFound, out.Reason);
  EXPECT_EQ(2u, http_.Requests().size());
}

// A zone's id that Cloudflare no longer routes (the zone deleted and added
// again) is forgotten: the next try looks it up anew.
TEST_F(CloudflareTest, AnUnroutableZoneIdIsForgotten) {
  http_.Reply(zonesUrl(), zones());
  http_.Reply(kHomeA,
              refused(7003,
                      "Could not route to /zones/x/dns_records, perhaps your object "
                      "identifier is invalid?"),
              400);
  http_.Reply(kHomeA, records(json::array({record("home.example.com", "203.0.113.25")})));
  const RecordSpec home{"example.com", "home", RecordType::kA};
  EXPECT_EQ(ApiOutcome::kEntryFailure,
            testing::Await(client_.SetRecord(home, "203.0.113.25")).What);
  EXPECT_FALSE(testing::Await(client_.SetRecord(home, "203.0.113.25")).Failed());
  ASSERT_EQ(4u, http_.Requests().size());
  EXPECT_EQ(zonesUrl(), http_.Requests()[2].Url);
}

// The request budget's hook is awaited before every request, of every kind;
// the change budget's before the change alone.
TEST(CloudflareBudgetTest, EveryRequestWaitsItsTurn) {
  FakeHttpClient http;
  std::vector<size_t> sentBefore;  // requests sent when the hook was awaited
  int changes = 0;
  ProviderOptions options;
  options.BeforeRequest = [&]() -> Task<void> {
    sentBefore.push_back(http.Requests().size());
    co_return;
  };
  options.BeforeChange = [&]() -> Task<void> {
    ++changes;
    co_return;
  };
  options.CreateMissing = true;
  Cloudflare client(kToken, kApi, http, options);
  http.Reply(zonesUrl(), zones());
  http.Reply(kHomeA, records(json::array({record("home.example.com", "192.0.2.10")})));
  http.Reply(kRecordUrl, changed());
  const std::string newA = recordsUrl("type=A&name=new.example.com");
  http.Reply(newA, records(json::array()));
  http.Reply(kCreateUrl, changed());
  EXPECT_FALSE(testing::Await(client.SetRecord({"example.com", "home"}, "203.0.113.25")).Failed());
  EXPECT_FALSE(testing::Await(client.SetRecord({"example.com", "new"}, "203.0.113.25")).Failed());
  ASSERT_EQ(5u, http.Requests().size());
  EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3, 4}), sentBefore);
  EXPECT_EQ(2, changes);
}

}  // namespace
}  // namespace norwik
