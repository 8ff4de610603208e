#include "norwik/providers/cloudflare/replies.h"

#include <gtest/gtest.h>

#include <string>

namespace norwik {
namespace {

// What a body decodes to, or why it does not: the envelope's members as
// Cloudflare writes them, the result of a lookup (kept for its name and
// type) and of a change, and each shape that is not one.
TEST(CloudflareRepliesTest, DecodesTheEnvelope) {
  struct Case {
    const char* what;
    std::string body;
    bool keep;              // read for home.example.com, A
    std::string wantError;  // "" when it decodes
    CloudflareReply want{};
  };
  CloudflareReply lookup;
  lookup.Success = true;
  lookup.Result = CloudflareReply::kArray;
  lookup.Items = {{"a1", "home.example.com", "A", "192.0.2.10", "300"},
                  {"a2", "HOME.example.com", "a", "192.0.2.11", "1", true}};
  CloudflareReply change;
  change.Success = true;
  change.Result = CloudflareReply::kObject;
  change.Object = {"a1", "home.example.com", "A", "203.0.113.25", "1", true};
  CloudflareReply failed;
  failed.Success = false;
  failed.Errors = {{"1004", "DNS Validation Error", {{"9021", "Invalid TTL"}}}, {"81057", ""}};
  CloudflareReply zone;
  zone.Success = true;
  zone.Result = CloudflareReply::kArray;
  zone.Items = {{"023e105f4ecef8ad9ca31a8372d0c353", "example.com", "", "", ""}};
  CloudflareReply none;
  none.Success = true;
  const std::string longName(300, 'x');
  const Case kCases[] = {
      {"a lookup, the other names and types left out",
       R"({"success":true,"errors":[],"messages":[],"result":[
           {"id":"a1","name":"home.example.com","type":"A","content":"192.0.2.10","ttl":300,
            "proxied":false,"meta":{"auto_added":false},"tags":[]},
           {"id":"c1","name":"home.example.com","type":"CNAME","content":"x.example.net","ttl":1},
           {"id":"n1","name":"nas.example.com","type":"A","content":"192.0.2.12","ttl":1,
            "comment":")" +
           longName + R"("},
           null,
           {"id":"a2","name":"HOME.example.com","type":"a","content":"192.0.2.11","ttl":"1",
            "proxied":true}],
          "result_info":{"page":1,"per_page":100,"count":3,"total_count":3}})",
       true, "", lookup},
      {"a change", R"({"result":{"id":"a1","name":"home.example.com","type":"A",
         "content":"203.0.113.25","ttl":1,"proxied":true},"success":true,"errors":null})",
       false, "", change},
      {"a refusal with its chain",
       R"({"success":false,"errors":[{"code":1004,"message":"DNS Validation Error",
           "error_chain":[{"code":9021,"message":"Invalid TTL","error_chain":[{"code":1}]}]},
           {"code":"81057"},null],"messages":[],"result":null})",
       false, "", failed},
      {"a zone", R"({"success":true,"errors":[],"result":[{"id":"023e105f4ecef8ad9ca31a8372d0c353",
         "name":"example.com","status":"active","account":{"id":"x"}}]})",
       false, "", zone},
      {"keys in another case", R"({"Success":true,"Result":null})", false, "", none},
      {"success as a string", R"({"success":"true"})", false,
       "reply decoding: \"success\" must be true or false, not a string"},
      {"proxied as a string", R"({"success":true,"result":{"id":"a1","proxied":"true"}})", false,
       "reply decoding: \"proxied\" must be true or false, not a string"},
      {"errors as an object", R"({"success":false,"errors":{"code":1}})", false,
       "reply decoding: \"errors\" must be an array or null, not an object"},
      {"an error that is a string", R"({"success":false,"errors":["no"]})", false,
       "reply decoding: \"errors\" must hold objects, not a string"},
      {"a result member that is a number", R"({"success":true,"result":[1]})", false,
       "reply decoding: \"result\" must hold objects, not a number"},
      {"a kept name over its cap",
       R"({"success":true,"result":[{"id":"a1","name":"home.example.com","type":"A",
         "content":")" +
           longName + R"("}]})",
       true, "reply decoding: \"content\" longer than 64 bytes"},
      {"an id that is an object", R"({"success":true,"result":{"id":{}}})", false,
       "reply decoding: \"id\" must be a string or null, not an object"},
      {"not JSON", "<html>502</html>", false, "reply decoding: "},
      {"an array", "[]", false,
       "reply decoding: the reply must be an object or null, not an array"},
  };
  const CloudflareKeep keep{"home.example.com", "A"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto [reply, err] = DecodeCloudflareReply(c.body, c.keep ? &keep : nullptr);
    if (!c.wantError.empty()) {
      ASSERT_TRUE(err.Failed());
      EXPECT_TRUE(err.Text().starts_with(c.wantError)) << err.Text();
      continue;
    }
    ASSERT_FALSE(err.Failed()) << err.Text();
    EXPECT_EQ(c.want.Success, reply.Success);
    EXPECT_EQ(c.want.Errors, reply.Errors);
    EXPECT_EQ(c.want.Result, reply.Result);
    EXPECT_EQ(c.want.Items, reply.Items);
    EXPECT_EQ(c.want.Object, reply.Object);
    EXPECT_EQ(c.want.Failed(), reply.Failed());
  }
}

// A message is cut, never refused; the errors kept are bounded.
TEST(CloudflareRepliesTest, BoundsWhatItKeeps) {
  std::string errors;
  for (int i = 0; i < 20; ++i)
    errors += std::string(i ? "," : "") + R"({"code":)" + std::to_string(i) + "}";
  const std::string body = R"({"success":false,"errors":[{"code":1,"message":")" +
                           std::string(5000, 'm') + R"("},)" + errors + "]}";
  auto [reply, err] = DecodeCloudflareReply(body);
  ASSERT_FALSE(err.Failed()) << err.Text();
  ASSERT_EQ(kMaxCloudflareErrors, reply.Errors.size());
  EXPECT_LE(reply.Errors[0].Message.size(), kMaxCloudflareMessageBytes);
  EXPECT_GT(reply.Errors[0].Message.size(), 0u);
}

}  // namespace
}  // namespace norwik
