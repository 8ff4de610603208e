#include "norwik/providers/alidns/client.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "norwik/base/form.h"
#include "norwik/providers/alidns/signature.h"
#include "norwik/testing/await.h"
#include "norwik/testing/fake_http.h"

namespace norwik {
namespace {

using testing::FakeHttpClient;

constexpr char kApi[] = "https://alidns.example.test:8443";
constexpr char kUrl[] = "https://alidns.example.test:8443/";
constexpr char kId[] = "LTAI5tTestKeyId42";
constexpr char kSecret[] = "tEsTsEcReT+/42";

std::string Rec(const std::string& id, const std::string& rr, const std::string& type,
                const std::string& value, const std::string& line, int ttl = 600) {
  return R"({"RecordId":")" + id + R"(","RR":")" + rr + R"(","Type":")" + type + R"(","Value":")" +
         value + R"(","Line":")" + line + R"(","TTL":)" + std::to_string(ttl) +
         R"(,"Status":"ENABLE","Locked":false,"DomainName":"example.com"})";
}
std::string Page(size_t total, const std::vector<std::string>& records) {
  std::string list;
  for (const std::string& r : records) list += (list.empty() ? "" : ",") + r;
  return R"({"RequestId":"R1","TotalCount":)" + std::to_string(total) +
         R"(,"PageNumber":1,"PageSize":100,"DomainRecords":{"Record":[)" + list + "]}}";
}
std::string Error(const std::string& code, const std::string& message) {
  return R"({"RequestId":"R2","HostId":"alidns.aliyuncs.com","Code":")" + code +
         R"(","Message":")" + message + R"(","Recommend":"https://api.aliyun.com/troubleshoot"})";
}
constexpr char kChanged[] = R"({"RequestId":"R3","RecordId":"1000002"})";

// The form a request sent, its signature checked and the common
// parameters taken out; what it lacks fails the test.
Form SentForm(const HttpRequest& request) {
  auto [form, err] = DecodeForm(request.Body);
  EXPECT_FALSE(err.Failed()) << err.Text();
  Form signedPart = form;
  signedPart.erase("Signature");
  EXPECT_EQ(AliSignature("POST", signedPart, kSecret), form["Signature"]);
  EXPECT_EQ(kId, form["AccessKeyId"]);
  EXPECT_EQ("JSON", form["Format"]);
  EXPECT_EQ("HMAC-SHA1", form["SignatureMethod"]);
  EXPECT_EQ("1.0", form["SignatureVersion"]);
  EXPECT_EQ("2015-01-09", form["Version"]);
  EXPECT_EQ(36u, form["SignatureNonce"].size());
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  EXPECT_TRUE(form["Timestamp"] == AliTimestamp(now) ||
              form["Timestamp"] == AliTimestamp(now - 1) ||
              form["Timestamp"] == AliTimestamp(now - 2))
      << form["Timestamp"];
  for (const char* common : {"AccessKeyId", "Format", "SignatureMethod", "SignatureNonce",
                             "SignatureVersion", "Timestamp", "Version", "Signature"}) {
    form.erase(common);
  }
  return form;
}

class AliDnsTest : public ::testing::Test {
 protected:
  FakeHttpClient http_;
  AliDNS client_{kId, kSecret, kApi, http_};
};

TEST_F(AliDnsTest, ListsSignsAndUpdatesWithTheRecordsLineAndTtl) {
  http_.Reply(kUrl, Page(2, {Rec("1000009", "home", "A", "192.0.2.9", "telecom"),
                             Rec("1000002", "home", "A", "192.0.2.10", "default", 120)}));
  http_.Reply(kUrl, kChanged);
  const ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  ASSERT_FALSE(out.Failed()) << out.Reason;
  EXPECT_TRUE(out.Changed);
  EXPECT_EQ("192.0.2.10", out.OldValue);
  EXPECT_EQ(120, out.Ttl);
  ASSERT_EQ(2u, http_.Requests().size());
  std::set<std::string> nonces;
  for (const HttpRequest& r : http_.Requests()) {
    EXPECT_EQ(HttpMethod::kPost, r.Method);
    EXPECT_EQ(kUrl, r.Url);
    EXPECT_EQ(std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"},
              r.Headers);
    EXPECT_FALSE(r.FollowRedirects);
    // The secret signs; it never travels.
    EXPECT_EQ(std::string::npos, r.Body.find(kSecret));
    EXPECT_EQ(std::string::npos, r.Body.find(AliPercentEncode(kSecret)));
    nonces.insert(DecodeForm(r.Body).Value["SignatureNonce"]);
  }
  EXPECT_EQ(2u, nonces.size()) << "a nonce of its own for each request";
  EXPECT_EQ((Form{{"Action", "DescribeSubDomainRecords"},
                  {"DomainName", "example.com"},
                  {"SubDomain", "home.example.com"},
                  {"Type", "A"},
                  {"PageSize", "100"},
                  {"PageNumber", "1"}}),
            SentForm(http_.Requests()[0]));
  EXPECT_EQ((Form{{"Action", "UpdateDomainRecord"},
                  {"RecordId", "1000002"},
                  {"RR", "home"},
                  {"Type", "A"},
                  {"Value", "203.0.113.25"},
                  {"Line", "default"},
                  {"TTL", "120"}}),
            SentForm(http_.Requests()[1]));
}

// What each entry sends: its name (the zone itself for the apex), its
// line's code, the record's own line and TTL back or the entry's TTL.
TEST_F(AliDnsTest, SendsTheEntrysNameLineAndTtl) {
  struct Case {
    const char* what;
    RecordSpec entry;
    std::vector<std::string> listed;
    Form wantList;    // beside Action, DomainName, Type, PageSize, PageNumber
    Form wantUpdate;  // beside Action, Type, Value
  };
  const Case kCases[] = {
      {"the apex",
       {"example.com", "@", RecordType::kA},
       {Rec("1", "@", "A", "192.0.2.1", "default")},
       {{"SubDomain", "example.com"}},
       {{"RecordId", "1"}, {"RR", "@"}, {"Line", "default"}, {"TTL", "600"}}},
      {"a wildcard",
       {"example.com", "*", RecordType::kA},
       {Rec("2", "*", "A", "192.0.2.1", "default")},
       {{"SubDomain", "*.example.com"}},
       {{"RecordId", "2"}, {"RR", "*"}, {"Line", "default"}, {"TTL", "600"}}},
      {"a line by DNSPod's name",
       {"example.com", "home", RecordType::kA, "电信"},
       {Rec("3", "home", "A", "192.0.2.1", "telecom", 300)},
       {{"SubDomain", "home.example.com"}, {"Line", "telecom"}},
       {{"RecordId", "3"}, {"RR", "home"}, {"Line", "telecom"}, {"TTL", "300"}}},
      {"境内 is the mainland",
       {"example.com", "home", RecordType::kA, "境内"},
       {Rec("4", "home", "A", "192.0.2.1", "internal")},
       {{"SubDomain", "home.example.com"}, {"Line", "internal"}},
       {{"RecordId", "4"}, {"RR", "home"}, {"Line", "internal"}, {"TTL", "600"}}},
      {"a line by its code",
       {"example.com", "home", RecordType::kA, "cn_telecom_beijing"},
       {Rec("5", "home", "A", "192.0.2.1", "cn_telecom_beijing")},
       {{"SubDomain", "home.example.com"}, {"Line", "cn_telecom_beijing"}},
       {{"RecordId", "5"}, {"RR", "home"}, {"Line", "cn_telecom_beijing"}, {"TTL", "600"}}},
      {"the default line named",
       {"example.com", "home", RecordType::kA, "默认"},
       {Rec("6", "home", "A", "192.0.2.1", "default")},
       {{"SubDomain", "home.example.com"}, {"Line", "default"}},
       {{"RecordId", "6"}, {"RR", "home"}, {"Line", "default"}, {"TTL", "600"}}},
      {"the entry's TTL",
       {"example.com", "home", RecordType::kA, "", 1200},
       {Rec("7", "home", "A", "203.0.113.25", "default")},
       {{"SubDomain", "home.example.com"}},
       {{"RecordId", "7"}, {"RR", "home"}, {"Line", "default"}, {"TTL", "1200"}}},
      {"no default line: the first listed, its line kept",
       {"example.com", "home", RecordType::kA},
       {Rec("8", "home", "A", "192.0.2.1", "unicom"), Rec("9", "home", "A", "192.0.2.2", "mobile")},
       {{"SubDomain", "home.example.com"}},
       {{"RecordId", "8"}, {"RR", "home"}, {"Line", "unicom"}, {"TTL", "600"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    AliDNS client(kId, kSecret, kApi, http);
    http.Reply(kUrl, Page(c.listed.size(), c.listed));
    http.Reply(kUrl, kChanged);
    const ApiOutcome out = testing::Await(client.SetRecord(c.entry, "203.0.113.25"));
    ASSERT_FALSE(out.Failed()) << out.Reason;
    ASSERT_EQ(2u, http.Requests().size());
    Form wantList = c.wantList;
    wantList.insert({{"Action", "DescribeSubDomainRecords"},
                     {"DomainName", "example.com"},
                     {"Type", "A"},
                     {"PageSize", "100"},
                     {"PageNumber", "1"}});
    EXPECT_EQ(wantList, SentForm(http.Requests()[0]));
    Form wantUpdate = c.wantUpdate;
    wantUpdate.insert({{"Action", "UpdateDomainRecord"}, {"Type", "A"}, {"Value", "203.0.113.25"}});
    EXPECT_EQ(wantUpdate, SentForm(http.Requests()[1]));
  }
}

TEST_F(AliDnsTest, AnAddressAndTtlHeldAlreadyAskNothingMore) {
  http_.Reply(kUrl, Page(1, {Rec("1000003", "HOME", "AAAA", "2409:8A00:0::25", "default")}));
  const ApiOutcome out = testing::Await(
      client_.SetRecord({"example.com", "home", RecordType::kAaaa, "", 600}, "2409:8a00::25"));
  EXPECT_FALSE(out.Failed()) << out.Reason;
  EXPECT_FALSE(out.Changed);
  EXPECT_EQ(600, out.Ttl);
  EXPECT_EQ(1u, http_.Requests().size());
}

// The entry's line may be on a later page: pages are asked while TotalCount
// says there are more.
TEST_F(AliDnsTest, AsksTheNextPagesWhileThereAreMore) {
  std::vector<std::string> first;
  for (int i = 0; i < 100; ++i) {
    first.push_back(Rec(std::to_string(100 + i), "home", "A", "192.0.2.1", "cn_unicom_beijing"));
  }
  http_.Reply(kUrl, Page(101, first));
  http_.Reply(kUrl, Page(101, {Rec("7", "home", "A", "192.0.2.7", "default")}));
  http_.Reply(kUrl, kChanged);
  const ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  ASSERT_FALSE(out.Failed()) << out.Reason;
  EXPECT_EQ("192.0.2.7", out.OldValue);
  ASSERT_EQ(3u, http_.Requests().size());
  EXPECT_EQ("2", SentForm(http_.Requests()[1])["PageNumber"]);
  EXPECT_EQ("7", SentForm(http_.Requests()[2])["RecordId"]);
}

// An empty list means none: not found, or created with create_missing on
// the entry's line (the default one's code when it names none), with its
// TTL when it sets one.
TEST_F(AliDnsTest, AMissingRecordIsNotFoundOrCreated) {
  struct Case {
    const char* what;
    RecordSpec entry;
    bool createMissing;
    Form wantCreate;  // {} when nothing is created
  };
  const Case kCases[] = {
      {"not created", {"example.com", "new", RecordType::kA}, false, {}},
      {"created on the default line",
       {"example.com", "new", RecordType::kA},
       true,
       {{"Action", "AddDomainRecord"},
        {"DomainName", "example.com"},
        {"RR", "new"},
        {"Type", "A"},
        {"Value", "203.0.113.25"},
        {"Line", "default"}}},
      {"created on the entry's line with its TTL",
       {"example.com", "new", RecordType::kAaaa, "联通", 900},
       true,
       {{"Action", "AddDomainRecord"},
        {"DomainName", "example.com"},
        {"RR", "new"},
        {"Type", "AAAA"},
        {"Value", "203.0.113.25"},
        {"Line", "unicom"},
        {"TTL", "900"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    ProviderOptions options;
    options.CreateMissing = c.createMissing;
    AliDNS client(kId, kSecret, kApi, http, options);
    http.Reply(kUrl, Page(0, {}));
    http.Reply(kUrl, kChanged);
    const ApiOutcome out = testing::Await(client.SetRecord(c.entry, "203.0.113.25"));
    if (c.wantCreate.empty()) {
      EXPECT_EQ(ApiOutcome::kNotFound, out.What);
      EXPECT_EQ(kRecordNotFound, out.Reason);
      EXPECT_EQ(1u, http.Requests().size());
      continue;
    }
    ASSERT_FALSE(out.Failed()) << out.Reason;
    EXPECT_TRUE(out.Created);
    ASSERT_EQ(2u, http.Requests().size());
    EXPECT_EQ(c.wantCreate, SentForm(http.Requests()[1]));
  }
}

TEST_F(AliDnsTest, FailuresHaveTheirKindAndReason) {
  struct Case {
    const char* what;
    std::string reply;  // of the list; "" when the exchange fails
    long status;
    ApiOutcome::Kind kind;
    std::string reason;
  };
  const std::string secretMessage = std::string("bad key ") + kSecret + " of " + kId;
  const Case kCases[] = {
      {"a key not found",
       Error("InvalidAccessKeyId.NotFound", "Specified access key is not found."), 404,
       ApiOutcome::kAccountFailure,
       "AliDNS InvalidAccessKeyId.NotFound：Specified access key is not found."},
      {"a disabled key", Error("InvalidAccessKeyId.Inactive", "disabled"), 400,
       ApiOutcome::kAccountFailure, "AliDNS InvalidAccessKeyId.Inactive：disabled"},
      {"a wrong secret", Error("SignatureDoesNotMatch", "not matched"), 400,
       ApiOutcome::kAccountFailure, "AliDNS SignatureDoesNotMatch：not matched"},
      {"no permission", Error("Forbidden.RAM", "User not authorized to operate"), 403,
       ApiOutcome::kAccountFailure, "AliDNS Forbidden.RAM：User not authorized to operate"},
      {"throttled", Error("Throttling.User", "Request was denied due to user flow control."), 400,
       ApiOutcome::kAccountFailure,
       "AliDNS Throttling.User：Request was denied due to user flow control."},
      {"a clock off", Error("InvalidTimeStamp.Expired", "expired"), 400,
       ApiOutcome::kAccountFailure,
       "AliDNS InvalidTimeStamp.Expired：expired（本机时钟与实际时间相差太多，请检查本机时钟）"},
      {"a nonce used", Error("SignatureNonceUsed", "used"), 400, ApiOutcome::kAccountFailure,
       "AliDNS SignatureNonceUsed：used（请求的随机数被当作用过的，请检查本机时钟）"},
      {"another's domain", Error("IncorrectDomainUser", "The domain name does not belong to you."),
       400, ApiOutcome::kEntryFailure,
       "AliDNS IncorrectDomainUser：The domain name does not belong to you."},
      {"no such domain", Error("InvalidDomainName.NoExist", "no such domain"), 400,
       ApiOutcome::kEntryFailure, "AliDNS InvalidDomainName.NoExist：no such domain"},
      {"a message quoting the key", Error("InvalidParameter", secretMessage), 400,
       ApiOutcome::kEntryFailure, "AliDNS InvalidParameter：bad key *** of ***"},
      {"too many requests without a body", "", 429, ApiOutcome::kAccountFailure, "HTTP 429"},
      {"a gateway's page", "<html>bad gateway</html>", 502, ApiOutcome::kEntryFailure,
       "HTTP 502：reply decoding: "},
      {"a server error without a code", R"({"RequestId":"R"})", 500, ApiOutcome::kEntryFailure,
       "HTTP 500"},
      {"no RequestId", R"({"TotalCount":0,"DomainRecords":{"Record":[]}})", 200,
       ApiOutcome::kEntryFailure, "HTTP 200：reply decoding: no \"RequestId\""},
      {"no TotalCount", R"({"RequestId":"R","DomainRecords":{"Record":[]}})", 200,
       ApiOutcome::kEntryFailure,
       "HTTP 200：reply decoding: no \"TotalCount\" that is a whole number"},
      {"no record list", R"({"RequestId":"R","TotalCount":1})", 200, ApiOutcome::kEntryFailure,
       "HTTP 200：reply decoding: no \"DomainRecords\" object with a \"Record\" array"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    AliDNS client(kId, kSecret, kApi, http);
    if (c.reply.empty()) {
      http.Reply(kUrl, "", c.status);
    } else {
      http.Reply(kUrl, c.reply, c.status);
    }
    const ApiOutcome out =
        testing::Await(client.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
    EXPECT_EQ(c.kind, out.What);
    EXPECT_EQ(c.reason, out.Reason.substr(0, c.reason.size())) << out.Reason;
    EXPECT_EQ(std::string::npos, out.Reason.find(kSecret));
    EXPECT_EQ(std::string::npos, out.Reason.find(kId));
    EXPECT_EQ(1u, http.Requests().size()) << "nothing changed on a failed list";
  }
}

// A change that fails: its reason, a refused TTL's cause added; a reply
// that is no answer of the change is a failure too.
TEST_F(AliDnsTest, AFailedChangeSaysWhy) {
  struct Case {
    const char* what;
    RecordSpec entry;
    std::string reply;
    long status;
    ApiOutcome::Kind kind;
    std::string reason;
  };
  const Case kCases[] = {
      {"the entry's TTL refused",
       {"example.com", "home", RecordType::kA, "", 60},
       Error("QuotaExceeded.TTL", "The TTL is out of range."),
       400,
       ApiOutcome::kEntryFailure,
       "AliDNS QuotaExceeded.TTL：The TTL is out of range.；ttl = 60 is outside what this AliDNS "
       "edition allows (the free edition's range is 600 to 86400)"},
      {"the record's own TTL refused",
       {"example.com", "home", RecordType::kA},
       Error("QuotaExceeded.TTL", "The TTL is out of range."),
       400,
       ApiOutcome::kEntryFailure,
       "AliDNS QuotaExceeded.TTL：The TTL is out of range.；the record's TTL 120 is outside what "
       "this AliDNS edition allows (the free edition's range is 600 to 86400)"},
      {"a conflict",
       {"example.com", "home", RecordType::kA},
       Error("DomainRecordConflict", "The DNS record conflicts with others."),
       400,
       ApiOutcome::kEntryFailure,
       "AliDNS DomainRecordConflict：The DNS record conflicts with others."},
      {"no RecordId",
       {"example.com", "home", RecordType::kA},
       R"({"RequestId":"R"})",
       200,
       ApiOutcome::kEntryFailure,
       "HTTP 200：reply decoding: no \"RecordId\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHttpClient http;
    AliDNS client(kId, kSecret, kApi, http);
    http.Reply(kUrl, Page(1, {Rec("1000002", "home", "A", "192.0.2.10", "default", 120)}));
    http.Reply(kUrl, c.reply, c.status);
    const ApiOutcome out = testing::Await(client.SetRecord(c.entry, "203.0.113.25"));
    EXPECT_EQ(c.kind, out.What);
    EXPECT_EQ(c.reason, out.Reason);
    EXPECT_FALSE(out.Changed);
  }
}

TEST_F(AliDnsTest, ATransportFailureIsTheEntrysWithTheKeyBlotted) {
  http_.Fail(kUrl, std::string("refused a redirect to https://other.test/?AccessKeyId=") + kId);
  const ApiOutcome out =
      testing::Await(client_.SetRecord({"example.com", "home", RecordType::kA}, "203.0.113.25"));
  EXPECT_EQ(ApiOutcome::kEntryFailure, out.What);
  EXPECT_EQ("refused a redirect to https://other.test/?AccessKeyId=***", out.Reason);
}

TEST(AliFailureKindTest, AccountLevelCodes) {
  struct Case {
    const char* code;
    long status;
    ApiOutcome::Kind want;
  };
  const Case kCases[] = {
      {"InvalidAccessKeyId.NotFound", 404, ApiOutcome::kAccountFailure},
      {"InvalidAccessKeyId.Inactive", 400, ApiOutcome::kAccountFailure},
      {"SignatureDoesNotMatch", 400, ApiOutcome::kAccountFailure},
      {"Forbidden.RAM", 403, ApiOutcome::kAccountFailure},
      {"Forbidden", 403, ApiOutcome::kAccountFailure},
      {"Throttling", 400, ApiOutcome::kAccountFailure},
      {"Throttling.User", 400, ApiOutcome::kAccountFailure},
      {"InvalidTimeStamp.Expired", 400, ApiOutcome::kAccountFailure},
      {"SignatureNonceUsed", 400, ApiOutcome::kAccountFailure},
      {"", 429, ApiOutcome::kAccountFailure},
      {"DomainRecordDuplicate", 400, ApiOutcome::kEntryFailure},
      {"DomainRecordConflict", 400, ApiOutcome::kEntryFailure},
      {"IncorrectDomainUser", 400, ApiOutcome::kEntryFailure},
      {"InvalidDomainName.NoExist", 400, ApiOutcome::kEntryFailure},
      {"QuotaExceeded.TTL", 400, ApiOutcome::kEntryFailure},
      {"", 500, ApiOutcome::kEntryFailure},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, AliFailureKind(c.code, c.status)) << c.code << " " << c.status;
  }
}

}  // namespace
}  // namespace norwik
