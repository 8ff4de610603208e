#include "norwik/providers/dnspod/api3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "norwik/providers/dnspod/legacy.h"
#include "norwik/providers/dnspod/tc3.h"
#include "norwik/testing/await.h"
#include "norwik/testing/fake_http.h"

namespace norwik {
namespace {

using testing::FakeHttpClient;

constexpr char kApi[] = "https://dnspod.example.test:8443";
constexpr char kUrl[] = "https://dnspod.example.test:8443/";
constexpr char kId[] = "AKIDsecretId42";
constexpr char kKey[] = "sEcReTkEy+/42";

std::string Listed(const std::string& value, const std::string& type = "A") {
  return R"({"Response":{"RecordCountInfo":{"TotalCount":2},"RecordList":[)"
         R"({"RecordId":17,"Name":"home","Type":"CNAME","Value":"x.example.net.","Line":"默认","TTL":600},)"
         R"({"RecordId":1000002,"Value":")" + value + R"(","Status":"ENABLE","Name":"home","Line":"电信","LineId":"10=0","Type":")" +
         type + R"(","Weight":null,"TTL":120,"MX":0}],"RequestId":"r1"}})";
}
std::string Failed(const std::string& code, const std::string& message) {
  return R"({"Response":{"Error":{"Code":")" + code + R"(","Message":")" + message +
         R"("},"RequestId":"r2"}})";
}
constexpr char kModified[] = R"({"Response":{"RecordId":1000002,"RequestId":"r3"}})";

// The headers of a request, by name.
std::map<std::string, std::string> Headers(const HttpRequest& request) {
  std::map<std::string, std::string> out;
  for (const std::string& h : request.Headers) {
    const size_t colon = h.find(": ");
    out[h.substr(0, colon)] = h.substr(colon + 2);
  }
  return out;
}

class Api3Test : public ::testing::Test {
 protected:
  FakeHttpClient http_;
  DNSPodApi3 client_{kId, kKey, kApi, http_};
};

TEST_F(Api3Test, ListsSignsAndModifiesWithTheRecordsLineAndTtl) {
  http_.Reply(kUrl, Listed("192.0.2.10"));
  http_.Reply(kUrl, kModified);
  const ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  ASSERT_FALSE(out.Failed()) << out.Reason;
  EXPECT_TRUE(out.Changed);
  EXPECT_EQ("192.0.2.10", out.OldValue);
  ASSERT_EQ(2u, http_.Requests().size());

  const char* kActions[] = {"DescribeRecordList", "ModifyDynamicDNS"};
  for (size_t i = 0; i < 2; ++i) {
    const HttpRequest& r = http_.Requests()[i];
    SCOPED_TRACE(kActions[i]);
    EXPECT_EQ(HttpMethod::kPost, r.Method);
    EXPECT_EQ(kUrl, r.Url);
    auto h = Headers(r);
    EXPECT_EQ("application/json; charset=utf-8", h["Content-Type"]);
    EXPECT_EQ("dnspod.example.test:8443", h["Host"]);
    EXPECT_EQ(kActions[i], h["X-TC-Action"]);
    EXPECT_EQ("2021-03-23", h["X-TC-Version"]);
    EXPECT_EQ(0u, h.count("X-TC-Region"));
    const long long stamp = std::stoll(h["X-TC-Timestamp"]);
    EXPECT_LE(std::llabs(stamp - static_cast<long long>(std::time(nullptr))), 5);
    EXPECT_EQ(Tc3Authorization({"dnspod", h["Host"], h["Content-Type"], r.Body, stamp}, kId, kKey),
              h["Authorization"]);
    // The key signs; it never travels. What the signature speaks for stays
    // with the API's origin.
    for (const std::string& header : r.Headers) EXPECT_EQ(std::string::npos, header.find(kKey));
    for (const auto& [name, value] : h) {
      const bool marked = std::find(r.OriginOnlyHeaders.begin(), r.OriginOnlyHeaders.end(), name) !=
                          r.OriginOnlyHeaders.end();
      EXPECT_EQ(name.starts_with("X-TC-") || name == "Authorization", marked) << name;
    }
    EXPECT_EQ(std::string::npos, r.Body.find(kKey));
  }
  EXPECT_EQ(nlohmann::json::parse(R"({"Domain":"example.com","Subdomain":"home","RecordType":"A"})"),
            nlohmann::json::parse(http_.Requests()[0].Body));
  EXPECT_EQ(nlohmann::json::parse(R"({"Domain":"example.com","SubDomain":"home","RecordId":1000002,
                                      "RecordLine":"电信","Value":"203.0.113.25","Ttl":120})"),
            nlohmann::json::parse(http_.Requests()[1].Body));
}

TEST_F(Api3Test, AnAddressHeldAlreadyAsksNothingMore) {
  http_.Reply(kUrl, Listed("2409:8A00:0::25", "AAAA"));
  const ApiOutcome out = testing::Await(
      client_.SetRecord({"example.com", "home", RecordType::kAaaa}, "2409:8a00::25"));
  EXPECT_FALSE(out.Failed()) << out.Reason;
  EXPECT_FALSE(out.Changed);
  EXPECT_EQ(1u, http_.Requests().size());
}

TEST_F(Api3Test, FailuresHaveTheirKindAndReason) {
  struct Case {
    std::string reply;
    long status;
    ApiOutcome::Kind kind;
    std::string reason;
  };
  const std::string secretMessage = std::string("bad key ") + kKey + " for " + kId;
  const Case kCases[] = {
      {Failed("AuthFailure.SignatureFailure", "The provided credentials could not be validated."),
       200, ApiOutcome::kAccountFailure,
       "DNSPod AuthFailure.SignatureFailure：The provided credentials could not be validated."},
      {Failed("AuthFailure.SignatureExpire", "Signature expired."), 200,
       ApiOutcome::kAccountFailure,
       "DNSPod AuthFailure.SignatureExpire：Signature expired.（本机时钟与实际相差超过 5 分钟）"},
      {Failed("RequestLimitExceeded.UinLimitExceeded", "too many"), 200,
       ApiOutcome::kAccountFailure, "DNSPod RequestLimitExceeded.UinLimitExceeded：too many"},
      {Failed("FailedOperation.FrequencyLimit", "slow down"), 200, ApiOutcome::kAccountFailure,
       "DNSPod FailedOperation.FrequencyLimit：slow down"},
      {"<html>busy</html>", 429, ApiOutcome::kAccountFailure, "HTTP 429："},
      // Refusals of the whole account, whichever record asked.
      {Failed("AuthFailure.IpNotInWhitelist", "ip"), 200, ApiOutcome::kAccountFailure,
       "DNSPod AuthFailure.IpNotInWhitelist：ip"},
      {Failed("FailedOperation.IpInBlacklist", "ip"), 200, ApiOutcome::kAccountFailure,
       "DNSPod FailedOperation.IpInBlacklist：ip"},
      {Failed("UnauthorizedOperation", "cam"), 200, ApiOutcome::kAccountFailure,
       "DNSPod UnauthorizedOperation：cam"},
      {Failed("UnauthorizedOperation.RoleUnauthorized", "cam"), 200, ApiOutcome::kAccountFailure,
       "DNSPod UnauthorizedOperation.RoleUnauthorized：cam"},
      {Failed("FailedOperation.AccountIsLocked", "locked"), 200, ApiOutcome::kAccountFailure,
       "DNSPod FailedOperation.AccountIsLocked：locked"},
      {Failed("FailedOperation.DomainIsLocked", "locked"), 200, ApiOutcome::kEntryFailure,
       "DNSPod FailedOperation.DomainIsLocked：locked"},
      {Failed("ResourceNotFound.NoDataOfRecord", "记录列表为空。"), 200, ApiOutcome::kNotFound,
       "DNSPod ResourceNotFound.NoDataOfRecord：记录列表为空。"},
      {Failed("OperationDenied.DomainOwnedByOtherUser", "no"), 200, ApiOutcome::kEntryFailure,
       "DNSPod OperationDenied.DomainOwnedByOtherUser：no"},
      {Failed("InvalidParameterValue.DomainNotExists", secretMessage), 200,
       ApiOutcome::kEntryFailure,
       "DNSPod InvalidParameterValue.DomainNotExists：bad key *** for ***"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reply);
    FakeHttpClient http;
    DNSPodApi3 client(kId, kKey, kApi, http);
    http.Reply(kUrl, c.reply, c.status);
    const ApiOutcome out =
        testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
    EXPECT_EQ(c.kind, out.What);
    EXPECT_TRUE(out.Reason.starts_with(c.reason)) << out.Reason;
    EXPECT_EQ(std::string::npos, out.Reason.find(kKey));
  }
}

TEST_F(Api3Test, AFailedModifyFailsTheEntry) {
  http_.Reply(kUrl, Listed("192.0.2.10"));
  http_.Reply(kUrl, Failed("InvalidParameter.RecordLineInvalid", "记录线路不正确。"));
  const ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  EXPECT_EQ(ApiOutcome::kEntryFailure, out.What);
  EXPECT_EQ("DNSPod InvalidParameter.RecordLineInvalid：记录线路不正确。", out.Reason);
}

// As with the legacy API: the entry's line chooses its record and is
// kept; the entry's TTL, else the listed one, is sent; a creation sends
// both; a refused TTL is said with its cause.
TEST(Api3RecordTest, KeepsTheEntrysLineAndTtl) {
  using nlohmann::json;
  auto record = [](int id, const std::string& line, const std::string& value, int ttl,
                   const std::string& name = "home") {
    return json{{"RecordId", id}, {"Name", name}, {"Type", "A"},
                {"Value", value}, {"Line", line}, {"TTL", ttl}};
  };
  auto listed = [](json records) {
    return json{{"Response", {{"RecordList", std::move(records)}, {"RequestId", "r1"}}}}.dump();
  };
  const std::string moved = "198.51.100.1";
  const std::string changed = R"({"Response":{"RecordId":2,"RequestId":"r3"}})";
  struct Case {
    const char* what;
    RecordSpec entry;
    std::string list;  // the reply of DescribeRecordList
    std::string changeReply;
    std::string wantAction;  // of the second request; "" for none
    json wantBody;
    std::string wantReason;
  };
  const Case kCases[] = {
      {"no line: the record on 默认",
       {"z.com", "home"},
       listed(json::array({record(1, "境外", moved, 600), record(2, "默认", "203.0.113.9", 120)})),
       changed,
       "ModifyDynamicDNS",
       {{"Domain", "z.com"},
        {"SubDomain", "home"},
        {"RecordId", 2},
        {"RecordLine", "默认"},
        {"Value", moved},
        {"Ttl", 120}},
       ""},
      {"line 电信: its record",
       {"z.com", "home", RecordType::kA, "电信"},
       listed(json::array({record(1, "默认", moved, 600), record(2, "电信", "203.0.113.9", 600)})),
       changed,
       "ModifyDynamicDNS",
       {{"Domain", "z.com"},
        {"SubDomain", "home"},
        {"RecordId", 2},
        {"RecordLine", "电信"},
        {"Value", moved},
        {"Ttl", 600}},
       ""},
      {"the address held with another TTL: changed to the entry's",
       {"z.com", "home", RecordType::kA, "", 300},
       listed(json::array({record(2, "默认", moved, 600)})),
       changed,
       "ModifyDynamicDNS",
       {{"Domain", "z.com"},
        {"SubDomain", "home"},
        {"RecordId", 2},
        {"RecordLine", "默认"},
        {"Value", moved},
        {"Ttl", 300}},
       ""},
      {"line 联通 not listed: created on it, with the entry's TTL",
       {"z.com", "home", RecordType::kA, "联通", 300},
       listed(json::array({record(2, "默认", moved, 600)})),
       changed,
       "CreateRecord",
       {{"Domain", "z.com"},
        {"SubDomain", "home"},
        {"RecordType", "A"},
        {"RecordLine", "联通"},
        {"Value", moved},
        {"TTL", 300}},
       ""},
      {"a TTL the plan refuses",
       {"z.com", "home", RecordType::kA, "", 60},
       listed(json::array({record(2, "默认", moved, 600)})),
       Failed("LimitExceeded.RecordTtlLimit", "记录的TTL值超出了限制"),
       "ModifyDynamicDNS",
       {{"Domain", "z.com"},
        {"SubDomain", "home"},
        {"RecordId", 2},
        {"RecordLine", "默认"},
        {"Value", moved},
        {"Ttl", 60}},
       "DNSPod LimitExceeded.RecordTtlLimit：记录的TTL值超出了限制；ttl = 60 is below what this "
       "DNSPod plan allows (the free plan's least is 600)"},
      {"the wildcard *.home",
       {"z.com", "*.home"},
       listed(json::array({record(2, "默认", "203.0.113.9", 600, "*.home")})),
       changed,
       "ModifyDynamicDNS",
       {{"Domain", "z.com"},
        {"SubDomain", "*.home"},
        {"RecordId", 2},
        {"RecordLine", "默认"},
        {"Value", moved},
        {"Ttl", 600}},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    DNSPodApi3 client(kId, kKey, kApi, http, ProviderOptions{.CreateMissing = true});
    http.Reply(kUrl, c.list);
    http.Reply(kUrl, c.changeReply);
    const ApiOutcome out = testing::Await(client.SetRecord(c.entry, moved));
    EXPECT_EQ(c.wantReason, out.Reason);
    const std::vector<HttpRequest>& requests = http.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(c.entry.Name, json::parse(requests[0].Body)["Subdomain"]);
    EXPECT_EQ(c.wantAction, Headers(requests[1])["X-TC-Action"]);
    EXPECT_EQ(c.wantBody, json::parse(requests[1].Body));
  }
}

TEST(Api3CreateTest, CreatesAMissingRecordAtMostOncePerSpacing) {
  FakeHttpClient http;
  DNSPodApi3 client(kId, kKey, kApi, http,
                    ProviderOptions{.CreateMissing = true, .CreateSpacing = std::chrono::hours(1)});
  http.Reply(kUrl, Failed("ResourceNotFound.NoDataOfRecord", "记录列表为空。"));
  http.Reply(kUrl, Failed("LimitExceeded.RecordTtlLimit", "refused"));
  // A refused create is an ordinary failure, with its reason.
  ApiOutcome out =
      testing::Await(client.SetRecord({"example.com", "new", RecordType::kAaaa}, "2409:8a00::25"));
  EXPECT_EQ(ApiOutcome::kEntryFailure, out.What);
  EXPECT_EQ("DNSPod LimitExceeded.RecordTtlLimit：refused", out.Reason);
  ASSERT_EQ(2u, http.Requests().size());
  EXPECT_EQ("CreateRecord", Headers(http.Requests()[1])["X-TC-Action"]);
  EXPECT_EQ(nlohmann::json::parse(R"({"Domain":"example.com","SubDomain":"new","RecordType":"AAAA",
                                      "RecordLine":"默认","Value":"2409:8a00::25"})"),
            nlohmann::json::parse(http.Requests()[1].Body));
  // Within the hour, whatever happened: no second create.
  http.Reply(kUrl, Failed("ResourceNotFound.NoDataOfRecord", "记录列表为空。"));
  out =
      testing::Await(client.SetRecord({"example.com", "new", RecordType::kAaaa}, "2409:8a00::25"));
  EXPECT_EQ(kRecordNotFound, out.Reason);
  EXPECT_EQ(3u, http.Requests().size());

  // Another record has its own hour; a created one says so.
  FakeHttpClient http2;
  DNSPodApi3 creating(kId, kKey, kApi, http2, ProviderOptions{.CreateMissing = true});
  http2.Reply(kUrl, Failed("ResourceNotFound.NoDataOfRecord", "记录列表为空。"));
  http2.Reply(kUrl, R"({"Response":{"RecordId":3000000,"RequestId":"r4"}})");
  out = testing::Await(creating.SetRecord({"example.com", "new", RecordType::kA}, "203.0.113.25"));
  EXPECT_FALSE(out.Failed()) << out.Reason;
  EXPECT_TRUE(out.Created);
  EXPECT_TRUE(out.Changed);
  EXPECT_EQ("", out.OldValue);
}

TEST(LegacyCreateTest, CreatesAMissingRecordWithRecordCreate) {
  FakeHttpClient http;
  DNSPod client("12345,tok", "https://dnsapi.example.test", http,
                ProviderOptions{.CreateMissing = true});
  http.Reply("https://dnsapi.example.test/Record.List",
             R"({"status":{"code":"10","message":"No records"}})");
  http.Reply("https://dnsapi.example.test/Record.Create",
             R"({"status":{"code":"1","message":"Action completed successful"},"record":{"id":"16894439","name":"new","status":"enable"}})");
  const ApiOutcome out =
      testing::Await(client.SetRecord({"example.com", "new", RecordType::kA}, "203.0.113.25"));
  EXPECT_FALSE(out.Failed()) << out.Reason;
  EXPECT_TRUE(out.Created);
  ASSERT_EQ(2u, http.Requests().size());
  EXPECT_EQ("domain=example.com&format=json&login_token=12345%2Ctok&"
            "record_line=%E9%BB%98%E8%AE%A4&record_type=A&sub_domain=new&value=203.0.113.25",
            http.Requests()[1].Body);
  // Without the key: no create.
  FakeHttpClient plain;
  DNSPod off("12345,tok", "https://dnsapi.example.test", plain);
  plain.Reply("https://dnsapi.example.test/Record.List",
              R"({"status":{"code":"10","message":"No records"}})");
  EXPECT_EQ(
      ApiOutcome::kNotFound,
      testing::Await(off.SetRecord({"example.com", "new", RecordType::kA}, "203.0.113.25")).What);
  EXPECT_EQ(1u, plain.Requests().size());
}

// Both clients, creating missing records, over one script of replies.
struct BothApis {
  static constexpr char kLegacyApi[] = "https://dnsapi.example.test";
  static constexpr char kLegacyList[] = "https://dnsapi.example.test/Record.List";
  static constexpr char kLegacyModify[] = "https://dnsapi.example.test/Record.Ddns";

  // The client of `api3` (else the legacy one) on `http`.
  static std::unique_ptr<RecordUpdater> Client(bool api3, FakeHttpClient& http) {
    if (api3) return std::make_unique<DNSPodApi3>(kId, kKey, kApi, http,
                                          ProviderOptions{.CreateMissing = true});
    return std::make_unique<DNSPod>("12345,tok", kLegacyApi, http,
                                    ProviderOptions{.CreateMissing = true});
  }
};

// Only a reply that is one is an answer: a list that is not one is neither
// a record nor its absence, so nothing is created; a change that is not
// confirmed is not a success.
TEST(MalformedReplyTest, NothingIsCreatedOrConfirmedOnAReplyThatIsNoAnswer) {
  struct Case {
    bool api3;
    const char* list;    // the list's reply
    const char* modify;  // the change's, or null when the list alone is wrong
  };
  const std::string listed = Listed("192.0.2.10");
  const char* legacyListed =
      R"({"status":{"code":"1"},"records":[{"id":"7","name":"home","type":"A","value":"192.0.2.10","line":"默认"}]})";
  const Case kCases[] = {
      {true, "{}", nullptr},
      {true, "null", nullptr},
      {true, R"({"Response":{}})", nullptr},
      {true, R"({"Response":null})", nullptr},
      {true, R"({"Response":{"RequestId":"r1"}})", nullptr},
      {true, R"({"Response":{"RequestId":"r1","RecordList":null}})", nullptr},
      {true, R"({"Response":{"RecordList":[]}})", nullptr},
      {true, listed.c_str(), "null"},
      {true, listed.c_str(), "{}"},
      {true, listed.c_str(), R"({"Response":{"RequestId":"r3"}})"},
      {true, listed.c_str(), R"({"Response":{"RecordId":1000002}})"},
      {false, "{}", nullptr},
      {false, "null", nullptr},
      {false, R"({"status":{}})", nullptr},
      {false, R"({"status":null})", nullptr},
      {false, legacyListed, "null"},
      {false, legacyListed, R"({"status":{}})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.api3 ? "API 3.0 " : "legacy ") + c.list + " / " +
                 (c.modify ? c.modify : "-"));
    FakeHttpClient http;
    auto client = BothApis::Client(c.api3, http);
    http.Reply(c.api3 ? kUrl : BothApis::kLegacyList, c.list);
    if (c.modify) http.Reply(c.api3 ? kUrl : BothApis::kLegacyModify, c.modify);
    const ApiOutcome out =
        testing::Await(client->SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
    EXPECT_EQ(ApiOutcome::kEntryFailure, out.What);
    EXPECT_FALSE(out.Created);
    ASSERT_EQ(c.modify ? 2u : 1u, http.Requests().size()) << "no CreateRecord";
    if (c.api3) {
      EXPECT_NE(std::string::npos, out.Reason.find("reply decoding: ")) << out.Reason;
    }
  }
  // An explicit absence is one: a well-formed empty list creates the record.
  FakeHttpClient http;
  auto client = BothApis::Client(true, http);
  http.Reply(kUrl, R"({"Response":{"RecordCountInfo":{},"RecordList":[],"RequestId":"r1"}})");
  http.Reply(kUrl, R"({"Response":{"RecordId":3000000,"RequestId":"r4"}})");
  const ApiOutcome out =
      testing::Await(client->SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  EXPECT_TRUE(out.Created) << out.Reason;
}

// DNS names have no letter case: the record "home" is the entry "Home"'s,
// and nothing is created beside it.
TEST(RecordNameTest, MatchesWithoutLetterCaseForBothApis) {
  for (bool api3 : {true, false}) {
    SCOPED_TRACE(api3 ? "API 3.0" : "legacy");
    FakeHttpClient http;
    auto client = BothApis::Client(api3, http);
    http.Reply(api3 ? kUrl : BothApis::kLegacyList,
               api3 ? Listed("203.0.113.25")
                    : R"({"status":{"code":"1"},"records":[{"id":"7","name":"home","type":"a",)"
                      R"("value":"203.0.113.25","line":"默认"}]})");
    const ApiOutcome out =
        testing::Await(client->SetRecord({"example.com", "Home", RecordType::kA}, "203.0.113.25"));
    EXPECT_FALSE(out.Failed()) << out.Reason;
    EXPECT_FALSE(out.Created);
    EXPECT_FALSE(out.Changed);
    EXPECT_EQ(1u, http.Requests().size());
  }
}

}  // namespace
}  // namespace norwik
