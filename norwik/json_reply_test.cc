#include "norwik/json_reply.h"

#include <gtest/gtest.h>

#include "norwik/testing/fixtures.h"

namespace norwik {
namespace {

using norwik::testing::Fixture;

TEST(JsonReplyTest, DecodesRealReplyShapes) {
  auto [list, err] = DecodeRecordList(Fixture("record-list-ok.json"));
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ("1", list.Status.Code);
  EXPECT_EQ("Action completed successful", list.Status.Message);
  EXPECT_EQ("2024-05-01 20:00:00", list.Status.CreatedAt);
  ASSERT_EQ(3u, list.Records.size());
  const RecordInfo& home = list.Records[1];
  EXPECT_EQ("1000002", home.Id);
  EXPECT_EQ("home", home.Name);
  EXPECT_EQ("A", home.Type);
  EXPECT_EQ("192.0.2.10", home.Value);
  EXPECT_EQ("默认", home.Line);
  EXPECT_EQ("600", home.Ttl);

  struct Case {
    const char* file;
    const char* code;
  };
  for (Case c : {Case{"record-list-bad-token.json", "10002"},
                 Case{"record-list-no-records.json", "10"}}) {
    auto [l, e] = DecodeRecordList(Fixture(c.file));
    ASSERT_FALSE(e.Failed()) << c.file << ": " << e.Text();
    EXPECT_EQ(c.code, l.Status.Code);
    EXPECT_TRUE(l.Records.empty());
  }
  for (Case c : {Case{"record-ddns-ok.json", "1"}, Case{"record-ddns-bad-record-id.json", "8"}}) {
    auto [r, e] = DecodeDdnsReply(Fixture(c.file));
    ASSERT_FALSE(e.Failed()) << c.file << ": " << e.Text();
    EXPECT_EQ(c.code, r.Status.Code);
  }
}

TEST(JsonReplyTest, RecordListDecodingRules) {
  struct Case {
    const char* what;
    std::string body;
    bool wantOk;
    std::string wantCode;
    std::vector<std::string> wantIds;  // "" for an empty record
  };
  const Case kCases[] = {
      {"null is an empty reply", "null", true, "", {}},
      {"null with white space", " \t\r\nnull\n", true, "", {}},
      {"empty body", "", false, "", {}},
      {"only white space", "  \n", false, "", {}},
      {"text after the value", R"({"status":{"code":"1"}} x)", false, "", {}},
      {"two values", R"({} {})", false, "", {}},
      {"malformed", R"({"status":{"code":"1"})", false, "", {}},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, "", {}},
      {"top-level array", "[]", false, "", {}},
      {"top-level string", "\"1\"", false, "", {}},
      {"top-level number", "1", false, "", {}},
      {"code as a number", R"({"status":{"code":1}})", false, "", {}},
      {"code as a boolean", R"({"status":{"code":true}})", false, "", {}},
      {"id as a number", R"({"status":{"code":"1"},"records":[{"id":1}]})", false, "", {}},
      {"status as a string", R"({"status":"1"})", false, "", {}},
      {"records as an object", R"({"records":{}})", false, "", {}},
      {"record as a string", R"({"records":["x"]})", false, "", {}},
      {"null fields stay empty", R"({"status":{"code":null},"records":null})", true, "", {}},
      {"null status", R"({"status":null})", true, "", {}},
      {"null record is empty", R"({"records":[null,{"id":"7"}]})", true, "", {"", "7"}},
      {"key case folded", R"({"Status":{"CODE":"1"},"RECORDS":[{"Id":"5"}]})", true, "1", {"5"}},
      {"later duplicate wins", R"({"status":{"code":"2","code":"1"}})", true, "1", {}},
      {"later folded duplicate wins", R"({"status":{"code":"2","CODE":"3"}})", true, "3", {}},
      {"later object replaces", R"({"status":{"code":"1","message":"m"},"status":{"code":"4"}})",
       true, "4", {}},
      {"later null clears", R"({"status":{"code":"1"},"status":null})", true, "", {}},
      {"later records replace", R"({"records":[{"id":"1"},{"id":"2"}],"records":[{"id":"3"}]})",
       true, "", {"3"}},
      {"unknown members of any type skipped",
       R"({"x":{"code":5,"records":[1,[{}]]},"status":{"code":"1","y":[1,2,{"z":null}],)"
       R"("n":-1.5e3,"b":false},"records":[{"id":"9","weight":null,"extra":{"a":[]}}]})",
       true, "1", {"9"}},
      {"escapes decoded", R"({"status":{"code":"\u0031"}})", true, "1", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto [list, err] = DecodeRecordList(c.body);
    EXPECT_EQ(c.wantOk, !err.Failed()) << err.Text();
    if (!c.wantOk) {
      EXPECT_FALSE(err.Text().empty());
      continue;
    }
    EXPECT_EQ(c.wantCode, list.Status.Code);
    std::vector<std::string> ids;
    for (const RecordInfo& r : list.Records) ids.push_back(r.Id);
    EXPECT_EQ(c.wantIds, ids);
  }
}

TEST(JsonReplyTest, DdnsReplyReadsOnlyTheCode) {
  struct Case {
    const char* body;
    bool wantOk;
    const char* wantCode;
  };
  const Case kCases[] = {
      {R"({"status":{"code":"1","message":7},"record":{"id":1000002}})", true, "1"},
      {R"({"status":{"code":"0"}})", true, "0"},
      {R"({"status":{"code":1}})", false, ""},
      {"null", true, ""},
      {R"({"Status":{"Code":"1"}})", true, "1"},
      {R"({"status":[]})", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    auto [reply, err] = DecodeDdnsReply(c.body);
    EXPECT_EQ(c.wantOk, !err.Failed()) << err.Text();
    EXPECT_EQ(c.wantCode, reply.Status.Code);
  }
}

TEST(JsonReplyTest, RecordsAreBoundedAndKeepOnlyWhatIsRead) {
  // Fields nobody reads are skipped whatever their type.
  auto [list, err] = DecodeRecordList(
      R"({"records":[{"id":"1","enabled":1,"remark":{"x":[]},"mx":null,"ttl":"600"}]})");
  ASSERT_FALSE(err.Failed()) << err.Text();
  ASSERT_EQ(1u, list.Records.size());
  EXPECT_EQ((RecordInfo{"1", "600", "", "", "", ""}), list.Records[0]);

  // Up to DNSPod's page of 3000 records; one more, null or not, fails.
  auto records = [](size_t n, const char* element) {
    std::string body = R"({"status":{"code":"1"},"records":[)";
    for (size_t i = 0; i < n; ++i) body += std::string(i ? "," : "") + element;
    return body + "]}";
  };
  EXPECT_EQ(kMaxRecords, DecodeRecordList(records(kMaxRecords, "{}")).Value.Records.size());
  for (const char* element : {"{}", "null"}) {
    SCOPED_TRACE(element);
    auto [over, overErr] = DecodeRecordList(records(kMaxRecords + 1, element));
    EXPECT_EQ("reply decoding: more than 3000 records", overErr.Text());
    EXPECT_TRUE(over.Records.empty());
  }
}

TEST(JsonReplyTest, DeeplyNestedUnknownValuesDoNotExhaustTheStack) {
  std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
                     R"(,"status":{"code":"1"}})";
  auto [list, err] = DecodeRecordList(deep);
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ("1", list.Status.Code);
}

}  // namespace
}  // namespace norwik
