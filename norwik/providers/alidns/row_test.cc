#include "norwik/providers/alidns/row.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "norwik/config.h"
#include "norwik/providers/alidns/lines.h"

namespace norwik {
namespace {

constexpr char kPath[] = "/etc/norwik/norwik.ini";
constexpr char kDomain[] = "[domain<1>]\ndomain = example.com\nprefix = home\n";

LoadedConfig parse(const std::string& common, const std::string& domain = kDomain,
                   Language lang = Language::kEnglish) {
  ConfigSystem system;
  system.Lang = lang;
  return ParseConfig("[common]\n" + common + domain, kPath, system);
}

// What AliDNS's row made of a file; an empty one when it made nothing.
AliDnsSettings settingsOf(const LoadedConfig& config) {
  const ProviderChoice& chosen = config.Value.Provider;
  if (!chosen.Settings || !chosen.Row || chosen.Row->Name != std::string_view("alidns")) return {};
  return static_cast<const AliDnsSettings&>(*config.Value.Provider.Settings);
}

TEST(AliDnsRowTest, ReadsTheKeysOfCommon) {
  struct Case {
    const char* what;
    std::string common;
    std::string wantId, wantSecret, wantUrl;  // "" for no settings
    std::string wantInvalid;                  // after "PATH: "; "" when valid
    std::string wantQuiet;                    // after "norwik: PATH: "; "" for none
  };
  const Case kCases[] = {
      {"a whole AccessKey", "provider = alidns\naccess_key_id = LTAI5t\naccess_key_secret = s3\n",
       "LTAI5t", "s3", "https://alidns.aliyuncs.com", "", ""},
      {"named in capitals", "provider = AliDNS\naccess_key_id = LTAI5t\naccess_key_secret = s3\n",
       "LTAI5t", "s3", "https://alidns.aliyuncs.com", "", ""},
      {"an api_url of its own",
       "provider = alidns\naccess_key_id = i\naccess_key_secret = s\n"
       "api_url = https://127.0.0.1:8443/\n",
       "i", "s", "https://127.0.0.1:8443", "", ""},
      {"an api_url that is not https",
       "provider = alidns\naccess_key_id = i\naccess_key_secret = s\n"
       "api_url = http://alidns.aliyuncs.com\n",
       "i", "s", "http://alidns.aliyuncs.com",
       "api_url = \"http://alidns.aliyuncs.com\": the requests carry the AccessKey ID and their "
       "signatures, so it must be an https:// URL",
       ""},
      {"no secret", "provider = alidns\naccess_key_id = i\n", "", "", "", "",
       "no access_key_secret in [common]"},
      {"no id", "provider = alidns\naccess_key_secret = s\n", "", "", "", "",
       "no access_key_id in [common]"},
      {"neither", "provider = alidns\n", "", "", "", "",
       "no access_key_id or access_key_secret in [common]"},
      {"a slip in the key's name", "provider = alidns\naccess_key_id = i\naccess_key_secert = s\n",
       "", "", "", "", "no access_key_secret in [common] (is \"access_key_secert\" meant?)"},
      {"DNSPod's keys beside",
       "provider = alidns\naccess_key_id = i\naccess_key_secret = s\nid = 1\n", "i", "s",
       "https://alidns.aliyuncs.com", "id: a key of dnspod, not of the chosen provider alidns", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const LoadedConfig config = parse(c.common);
    EXPECT_EQ(c.wantInvalid.empty() ? "" : std::string(kPath) + ": " + c.wantInvalid,
              config.Said.Invalid.Text());
    EXPECT_EQ(
        c.wantQuiet.empty() ? "" : std::string("norwik: ") + kPath + ": " + c.wantQuiet + "\n",
        config.Said.QuietReason);
    const AliDnsSettings got = settingsOf(config);
    EXPECT_EQ(c.wantId, got.AccessKeyId);
    EXPECT_EQ(c.wantSecret, got.AccessKeySecret);
    EXPECT_EQ(c.wantUrl, got.ApiUrl);
  }
}

// AliDNS's keys in a file that names no provider are DNSPod's slip, as
// DNSPod's are AliDNS's; the file that names none reads as it did.
TEST(AliDnsRowTest, ItsKeysAreNoOtherProvidersKeys) {
  const LoadedConfig config = parse("id = 1\ntoken = t\naccess_key_id = i\n");
  EXPECT_EQ(
      std::string(kPath) + ": access_key_id: a key of alidns, not of the chosen provider dnspod",
      config.Said.Invalid.Text());
  const LoadedConfig plain = parse("id = 1\ntoken = t\n");
  EXPECT_FALSE(plain.Said.Invalid.Failed()) << plain.Said.Invalid.Text();
  ASSERT_NE(nullptr, plain.Value.Provider.Row);
  EXPECT_STREQ("dnspod", plain.Value.Provider.Row->Name);
}

TEST(AliDnsRowTest, TakesDnspodsLineNamesAndAliDnsCodes) {
  struct Case {
    const char* line;
    const char* wantCode;  // "" for a line refused
  };
  const Case kCases[] = {
      {"默认", "default"},
      {"电信", "telecom"},
      {"联通", "unicom"},
      {"移动", "mobile"},
      {"教育网", "edu"},
      {"境外", "oversea"},
      {"境内", "internal"},
      {"鹏博士", "drpeng"},
      {"广电网", "btvn"},
      {"科技网", "cstnet"},
      {"搜索引擎", "search"},
      {"百度", "baidu"},
      {"default", "default"},
      {"telecom", "telecom"},
      {"oversea", "oversea"},
      {"internal", "internal"},
      {"aliyun", "aliyun"},
      {"topway_video", "topway_video"},
      {"cn_telecom_beijing", "cn_telecom_beijing"},
      {"cn_unicom_guangdong", "cn_unicom_guangdong"},
      {"cn_mobile_shanghai", "cn_mobile_shanghai"},
      {"cn_region_huadong", "cn_region_huadong"},
      {"火星", ""},
      {"Telecom", ""},
      {"cn_telecom_", ""},
      {"cn_telecom_Beijing", ""},
      {"cn_mars_beijing", ""},
      {"铁通", ""},
  };
  const std::string why =
      "AliDNS takes a line as DNSPod's console names it (默认, 电信, 联通, 移动, 教育网, 境外, "
      "境内, "
      "鹏博士, 广电网, 科技网, 搜索引擎, 百度, 必应, 有道) or as AliDNS's own code (default, "
      "telecom, "
      "unicom, mobile, oversea, internal, cn_telecom_beijing, cn_region_huadong, ...)";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.wantCode, AliLineCode(c.line));
    const LoadedConfig config =
        parse("provider = alidns\naccess_key_id = i\naccess_key_secret = s\n",
              std::string(kDomain) + "line = " + c.line + "\n");
    EXPECT_EQ(
        *c.wantCode ? "" : std::string(kPath) + ": [domain<1>] line = \"" + c.line + "\": " + why,
        config.Said.Invalid.Text());
  }
  // In Chinese, with the names joined as Chinese joins them.
  const LoadedConfig chinese =
      parse("provider = alidns\naccess_key_id = i\naccess_key_secret = s\n",
            std::string(kDomain) + "line = 火星\n", Language::kChinese);
  EXPECT_NE(std::string::npos, chinese.Said.Invalid.Text().find(
                                   "AliDNS 的线路要写成 DNSPod 控制台里的名称（默认、电信、联通"))
      << chinese.Said.Invalid.Text();
  // DNSPod takes its own lines as the file writes them, as before.
  EXPECT_FALSE(
      parse("id = 1\ntoken = t\n", std::string(kDomain) + "line = 火星\n").Said.Invalid.Failed());
}

// A listed record's code in the file's naming, for ChooseRecord.
TEST(AliDnsRowTest, ListedLinesTakeTheFilesNames) {
  struct Case {
    const char* code;
    const char* entryLine;
    const char* want;
  };
  const Case kCases[] = {
      {"default", "", "默认"},
      {"telecom", "", "telecom"},
      {"telecom", "电信", "电信"},
      {"default", "电信", "默认"},
      {"default", "default", "default"},
      {"default", "默认", "默认"},
      {"cn_telecom_beijing", "cn_telecom_beijing", "cn_telecom_beijing"},
      {"", "电信", ""},
  };
  for (const Case& c : kCases) {
    RecordSpec entry{"example.com", "home", RecordType::kA, c.entryLine};
    EXPECT_EQ(c.want, AliListedLine(c.code, entry)) << c.code << " for " << c.entryLine;
    // What is listed goes back as the code it was.
    EXPECT_EQ(c.code, AliSentLine(AliListedLine(c.code, entry))) << c.code;
  }
}

}  // namespace
}  // namespace norwik
