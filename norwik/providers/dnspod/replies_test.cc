#include "norwik/providers/dnspod/replies.h"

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

// Strings are JSON's: escapes and surrogate pairs decoded, raw control
// characters, lone surrogates and bytes that are not UTF-8 refused, in kept
// and skipped values alike.
TEST(JsonReplyTest, StringRules) {
  struct Case {
    std::string text;  // a JSON string, with its quotes
    bool wantOk;
    std::string want;
  };
  const Case kCases[] = {
      {R"("\u8bb0\u5f55")", true, "记录"},
      {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", true, "a\"b\\c/d\b\f\n\r\t"},
      {"\"默认\"", true, "默认"},
      {R"("\ud83d")", false, ""},
      {R"("\ud83dx")", false, ""},
      {R"("\ude00")", false, ""},
      {R"("\u12")", false, ""},
      {R"("\x")", false, ""},
      {"\"a\nb\"", false, ""},
      {"\"\xff\"", false, ""},
      {"\"\xc0\xaf\"", false, ""},
      {"\"\xed\xa0\x80\"", false, ""},
      {"\"abc", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto [list, err] = DecodeRecordList(R"({"status":{"message":)" + c.text + "}}");
    EXPECT_EQ(c.wantOk, !err.Failed()) << err.Text();
    EXPECT_EQ(c.want, list.Status.Message);
    EXPECT_EQ(c.wantOk, !DecodeRecordList(R"({"skipped":[)" + c.text + "]}").Err.Failed());
  }
  for (const char* number : {"0", "-0", "1.5", "-1e9", "2E+3", "0.1e-2"}) {
    EXPECT_FALSE(DecodeRecordList(std::string(R"({"n":)") + number + "}").Err.Failed()) << number;
  }
  for (const char* number : {"01", "1.", ".5", "+1", "1e", "-", "0x1", "NaN", "tru"}) {
    EXPECT_TRUE(DecodeRecordList(std::string(R"({"n":)") + number + "}").Err.Failed()) << number;
  }
}

// What is kept has a cap; what is not kept costs nothing, however long.
TEST(JsonReplyTest, KeptFieldsAreCappedAndNarrowedListsKeepTheirRecords) {
  auto record = [](const std::string& name, const std::string& type, const std::string& value) {
    return R"({"id":"1","name":")" + name + R"(","type":")" + type + R"(","value":")" + value +
           R"(","remark":")" + std::string(100000, 'r') + R"("})";
  };
  const std::string body = R"({"status":{"code":"1"},"records":[)" + record("www", "A", "1.2.3.4") +
                           "," + record("home", "AAAA", std::string(300, 'v')) + "," +
                           record("home", "A", "5.6.7.8") + "," + record("home", "A", "9.9.9.9") +
                           "]}";
  const RecordKey homeA{"home", "A"};
  auto [list, err] = DecodeRecordList(body, &homeA);
  ASSERT_FALSE(err.Failed()) << err.Text();
  ASSERT_EQ(2u, list.Records.size());
  EXPECT_EQ("5.6.7.8", list.Records[0].Value);
  EXPECT_EQ("9.9.9.9", list.Records[1].Value);
  // Read for AAAA, the long value is kept, and refused.
  const RecordKey homeAaaa{"home", "AAAA"};
  EXPECT_EQ("reply decoding: \"value\" longer than 64 bytes",
            DecodeRecordList(body, &homeAaaa).Err.Text());
  EXPECT_TRUE(DecodeRecordList(body).Err.Failed());

  struct Case {
    const char* member;
    size_t cap;
  };
  for (Case c :
       {Case{"id", kMaxIdBytes}, Case{"ttl", kMaxIdBytes}, Case{"value", kMaxValueBytes},
        Case{"name", kMaxNameBytes}, Case{"line", kMaxLineBytes}, Case{"type", kMaxTypeBytes}}) {
    SCOPED_TRACE(c.member);
    auto with = [&](size_t n) {
      return DecodeRecordList(std::string(R"({"records":[{")") + c.member + R"(":")" +
                              std::string(n, '1') + R"("}]})");
    };
    EXPECT_FALSE(with(c.cap).Err.Failed());
    EXPECT_EQ("reply decoding: \"" + std::string(c.member) + "\" longer than " +
                  std::to_string(c.cap) + " bytes",
              with(c.cap + 1).Err.Text());
  }
  EXPECT_EQ(
      "reply decoding: \"code\" longer than 32 bytes",
      DecodeRecordList(R"({"status":{"code":")" + std::string(33, '1') + R"("}})").Err.Text());
  // A message is shown to people: cut, between characters.
  auto [cut, cutErr] =
      DecodeRecordList(R"({"status":{"message":"a)" + std::string(2000, 'x') + R"("}})");
  ASSERT_FALSE(cutErr.Failed());
  EXPECT_EQ(kMaxMessageBytes, cut.Status.Message.size());
  std::string chinese;
  for (int i = 0; i < 400; ++i) chinese += "错";
  auto [cutChinese, e] = DecodeDdnsReply(R"({"status":{"message":")" + chinese + R"("}})");
  ASSERT_FALSE(e.Failed());
  EXPECT_EQ(1023u, cutChinese.Status.Message.size());  // 341 whole characters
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

namespace norwik {
namespace {

// API 3.0's replies: numbers kept as their text, the error read from
// Response.Error, the same bounds as a Record.List.
TEST(JsonReplyTest, Api3RepliesAreDecodedWithTheSameBounds) {
  const RecordKey home{"home", "A"};
  auto [list, err] = DecodeApi3Reply(
      R"({"Response":{"RecordCountInfo":{"TotalCount":3},"RecordList":[
          {"RecordId":17,"Name":"home","Type":"AAAA","Value":"2409:8a00::1","TTL":600},
          {"RecordId":1000002,"Name":"home","Type":"A","Value":"192.0.2.10","Line":"默认",
           "LineId":"0","TTL":120,"Weight":null,"Status":"ENABLE","DefaultNS":false}],
          "RequestId":"r"}})",
      &home);
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_FALSE(list.Failed());
  ASSERT_EQ(1u, list.Records.size());
  EXPECT_EQ((RecordInfo{"1000002", "120", "192.0.2.10", "home", "默认", "A"}), list.Records[0]);

  struct Case {
    std::string body;
    std::string wantError;  // the decoder's, "" when it decodes
    std::string wantCode;
  };
  std::string many = R"({"Response":{"RecordList":[)";
  for (size_t i = 0; i <= kMaxRecords; ++i) many += std::string(i ? "," : "") + "{}";
  many += "]}}";
  const Case kCases[] = {
      {R"({"Response":{"Error":{"Code":"AuthFailure.SignatureFailure","Message":"no"},"RequestId":"r"}})",
       "", "AuthFailure.SignatureFailure"},
      {R"({"Response":{"RecordId":3000000,"RequestId":"r"}})", "", ""},
      {R"({"Response":null})", "", ""},
      {R"({"Response":{"RecordList":{}}})",
       "reply decoding: \"RecordList\" must be an array or null, not an object", ""},
      {R"({"Response":{"RecordList":[{"RecordId":123456789012345678901234567890123}]}})",
       "reply decoding: \"RecordId\" longer than 32 bytes", ""},
      {R"({"Response":{"RecordId":1e400000000000000000000000000000000000}})",
       "reply decoding: \"RecordId\" longer than 32 bytes", ""},
      {R"({"Response":{"RecordId":-}})", "reply decoding: invalid value at byte 25", ""},
      {many, "reply decoding: more than 3000 records", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    auto [reply, decodeErr] = DecodeApi3Reply(c.body);
    EXPECT_EQ(c.wantError, decodeErr.Text());
    EXPECT_EQ(c.wantCode, reply.Error.Code);
  }
}

}  // namespace
}  // namespace norwik
