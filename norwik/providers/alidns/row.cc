#include "norwik/providers/alidns/row.h"

#include <strings.h>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "norwik/providers/alidns/client.h"
#include "norwik/providers/alidns/lines.h"

namespace norwik {
namespace {

constexpr char kHttpsScheme[] = "https://";

constexpr ProviderKey kKeys[] = {
    {"access_key_id", false, "a RAM user's AccessKey ID (AliDNS)"},
    {"access_key_secret", true, "that AccessKey's secret (AliDNS)"},
    {"api_url", false, "the AliDNS API's https:// base URL"},
};

// What the row says, in English and in Chinese.
constexpr Translation kMessages[] = {
    {"no %s in [common]", "[common] 中缺少 %s"},
    {"no access_key_id or access_key_secret in [common]",
     "[common] 中缺少 access_key_id 和 access_key_secret"},
    {"the requests carry the AccessKey ID and their signatures, so it must be an https:// URL",
     "请求带有 AccessKey ID 和签名，所以必须是 https:// 网址"},
    {"AliDNS takes a line as DNSPod's console names it (%s) or as AliDNS's own code (default, "
     "telecom, unicom, mobile, oversea, internal, cn_telecom_beijing, cn_region_huadong, ...)",
     "AliDNS 的线路要写成 DNSPod 控制台里的名称（%s），或者 AliDNS 自己的线路代码（default、"
     "telecom、unicom、mobile、oversea、internal、cn_telecom_beijing、cn_region_huadong 等）"},
};

// Why `in` gives no complete credential.
std::string lack(const ProviderInput& in) {
  auto hint = [&](std::string_view wanted) { return in.Meant ? in.Meant(wanted) : ""; };
  const bool id = !in.Get("access_key_id").empty();
  const bool secret = !in.Get("access_key_secret").empty();
  if (id || secret) {
    const char* lacks = id ? "access_key_secret" : "access_key_id";
    return Say(in.Lang, kMessages, "no %s in [common]", {lacks}) + hint(lacks);
  }
  std::string either = hint("access_key_id");
  if (either.empty()) either = hint("access_key_secret");
  return Say(in.Lang, kMessages, "no access_key_id or access_key_secret in [common]") + either;
}

ProviderReading parse(const ProviderInput& in) {
  ProviderReading out;
  std::string apiUrl = kDefaultAliDnsUrl;
  if (std::string given = in.Get("api_url"); !given.empty()) {
    if (strncasecmp(given.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0) {
      out.Invalid = Error::Failure(
          "api_url = \"" + given + "\": " +
          Say(in.Lang, kMessages,
              "the requests carry the AccessKey ID and their signatures, so it must be an "
              "https:// URL"));
    }
    if (given.ends_with('/')) given.pop_back();
    apiUrl = std::move(given);
  }
  const std::string id = in.Get("access_key_id");
  const std::string secret = in.Get("access_key_secret");
  if (id.empty() || secret.empty()) {
    out.Lack = lack(in);
    return out;
  }
  auto settings = std::make_shared<AliDnsSettings>();
  settings->AccessKeyId = id;
  settings->AccessKeySecret = secret;
  settings->ApiUrl = std::move(apiUrl);
  out.Settings = std::move(settings);
  return out;
}

std::unique_ptr<RecordUpdater> make(const ProviderSettings& settings, HttpClient& http,
                                    const ProviderOptions& options) {
  const auto& ali = static_cast<const AliDnsSettings&>(settings);
  return std::make_unique<AliDNS>(ali.AccessKeyId, ali.AccessKeySecret, ali.ApiUrl, http, options);
}

std::string lineFault(const std::string& line, Language lang) {
  if (!AliLineCode(line).empty()) return "";
  return Say(lang, kMessages,
             "AliDNS takes a line as DNSPod's console names it (%s) or as AliDNS's own code "
             "(default, telecom, unicom, mobile, oversea, internal, cn_telecom_beijing, "
             "cn_region_huadong, ...)",
             {AliLineNames(lang == Language::kChinese ? "、" : ", ")});
}

}  // namespace

const ProviderRow& AliDnsRow() {
  // UpdateDomainRecord and AddDomainRecord take 60 a second each, per
  // account; changes keep to DNSPod's pace of 20 in 1.1 seconds, well
  // within that, whatever number of records a redial moves.
  static const ProviderRow kRow{
      .Name = "alidns",
      .Keys = kKeys,
      .Messages = kMessages,
      .Parse = parse,
      .Make = make,
      .Changes = {.Most = 20, .Window = std::chrono::milliseconds(1100)},
      .LineFault = lineFault,
  };
  return kRow;
}

}  // namespace norwik
