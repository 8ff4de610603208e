#include "norwik/providers/alidns/replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norwik {
namespace {

// A page of DescribeSubDomainRecords as the service writes it.
constexpr char kPage[] = R"({"TotalCount":3,"PageSize":3,"RequestId":"536E9CAD-DB30",
  "DomainRecords":{"Record":[
    {"DomainName":"example.com","RecordId":"9999985","RR":"home","Type":"A",
     "Value":"192.0.2.10","Line":"default","TTL":600,"Status":"ENABLE","Locked":false,"Weight":1},
    {"DomainName":"example.com","RecordId":"9999986","RR":"Home","Type":"A",
     "Value":"192.0.2.11","Line":"telecom","TTL":"120","Status":"DISABLE","Locked":true},
    {"RecordId":"9999987","RR":"home","Type":"AAAA","Value":"2001:db8::1","Line":"default","TTL":600}
  ]},"PageNumber":1})";

TEST(AliRepliesTest, DecodesAListKeepingTheNamesRecordsOfTheType) {
  const AliRecordKey keep{"home", "A"};
  auto [reply, err] = DecodeAliReply(kPage, &keep);
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_FALSE(reply.Failed());
  EXPECT_EQ("536E9CAD-DB30", reply.RequestId);
  EXPECT_TRUE(reply.HasTotalCount);
  EXPECT_EQ("3", reply.TotalCount);
  EXPECT_TRUE(reply.HasRecordList);
  EXPECT_EQ(3u, reply.PageRecords);
  const std::vector<AliRecord> want = {
      {"9999985", "600", "192.0.2.10", "home", "default", "A"},
      {"9999986", "120", "192.0.2.11", "Home", "telecom", "A"},
  };
  EXPECT_EQ(want, reply.Records);
  // Without a key, every record.
  EXPECT_EQ(3u, DecodeAliReply(kPage).Value.Records.size());
}

TEST(AliRepliesTest, DecodesEachShape) {
  struct Case {
    const char* what;
    std::string body;
    AliReply want;
  };
  AliReply error;
  error.RequestId = "R1";
  error.Code = "SignatureDoesNotMatch";
  error.Message = "Specified signature is not matched with our calculation.";
  AliReply changed;
  changed.RequestId = "R2";
  changed.RecordId = "9999985";
  AliReply numberId = changed;
  AliReply empty;
  empty.RequestId = "R3";
  empty.HasTotalCount = true;
  empty.TotalCount = "0";
  empty.HasRecordList = true;
  AliReply noList;
  noList.RequestId = "R4";
  noList.HasTotalCount = true;
  noList.TotalCount = "0";
  const Case kCases[] = {
      {"an error",
       R"({"RequestId":"R1","HostId":"alidns.aliyuncs.com","Code":"SignatureDoesNotMatch",
           "Message":"Specified signature is not matched with our calculation.",
           "Recommend":"https://api.aliyun.com/troubleshoot?q=SignatureDoesNotMatch"})",
       error},
      {"a change", R"({"RequestId":"R2","RecordId":"9999985"})", changed},
      {"a change's id as a number", R"({"RecordId":9999985,"RequestId":"R2"})", numberId},
      {"an empty list", R"({"TotalCount":0,"DomainRecords":{"Record":[]},"RequestId":"R3"})",
       empty},
      {"a list without its records",
       R"({"TotalCount":0,"DomainRecords":{"Record":null},"RequestId":"R4"})", noList},
      {"null", "null", AliReply{}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto [reply, err] = DecodeAliReply(c.body);
    ASSERT_FALSE(err.Failed()) << err.Text();
    EXPECT_EQ(c.want.RequestId, reply.RequestId);
    EXPECT_EQ(c.want.Code, reply.Code);
    EXPECT_EQ(c.want.Message, reply.Message);
    EXPECT_EQ(c.want.HasTotalCount, reply.HasTotalCount);
    EXPECT_EQ(c.want.TotalCount, reply.TotalCount);
    EXPECT_EQ(c.want.HasRecordList, reply.HasRecordList);
    EXPECT_EQ(c.want.RecordId, reply.RecordId);
    EXPECT_EQ(c.want.Records, reply.Records);
  }
}

TEST(AliRepliesTest, RefusesWhatIsNoReply) {
  struct Case {
    const char* what;
    std::string body;
    std::string wantError;
  };
  const std::string longValue(kAliMaxValueBytes + 1, '1');
  std::string longPage = R"({"TotalCount":501,"DomainRecords":{"Record":[)";
  for (size_t i = 0; i <= kAliMaxPageRecords; ++i) longPage += (i ? ",null" : "null");
  longPage += "]}}";
  const Case kCases[] = {
      {"HTML", "<html>502 Bad Gateway</html>", "reply decoding: invalid value"},
      {"an array", "[]", "reply decoding: the reply must be an object or null, not an array"},
      {"a code that is a number", R"({"Code":403})",
       "reply decoding: \"Code\" must be a string or null, not a number"},
      {"records that are no array", R"({"DomainRecords":{"Record":{}}})",
       "reply decoding: \"Record\" must be an array or null, not an object"},
      {"records that are no object", R"({"DomainRecords":[]})",
       "reply decoding: \"DomainRecords\" must be an object or null, not an array"},
      {"a record that is no object", R"({"DomainRecords":{"Record":[1]}})",
       "reply decoding: \"Record\" must be an object or null, not a number"},
      {"a kept record's value too long",
       R"({"DomainRecords":{"Record":[{"RR":"home","Type":"A","Value":")" + longValue + "\"}]}}",
       "reply decoding: \"Value\" longer than 64 bytes"},
      {"too many records on a page", longPage, "reply decoding: more than 500 records on a page"},
      {"text after the value", R"({"RequestId":"R"} x)", "reply decoding: text after the value"},
  };
  const AliRecordKey keep{"home", "A"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto [reply, err] = DecodeAliReply(c.body, &keep);
    ASSERT_TRUE(err.Failed());
    EXPECT_EQ(c.wantError, err.Text().substr(0, c.wantError.size())) << err.Text();
  }
  // Another name's long value is skipped, not refused.
  const std::string other =
      R"({"DomainRecords":{"Record":[{"RR":"nas","Type":"TXT","Value":")" + longValue + "\"}]}}";
  EXPECT_FALSE(DecodeAliReply(other, &keep).Err.Failed());
}

}  // namespace
}  // namespace norwik
