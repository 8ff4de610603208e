#include "norwik/providers/cloudflare/row.h"

#include <strings.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "norwik/providers/cloudflare/client.h"

namespace norwik {
namespace {

constexpr char kHttpsScheme[] = "https://";
// The Global API Key is 37 lower-case hex digits; a token is 40 characters
// of another alphabet.
constexpr size_t kGlobalKeyLength = 37;

constexpr ProviderKey kKeys[] = {
    {"api_token", true, "a Cloudflare API token with Zone Read and DNS Edit for the zones"},
    {"api_url", false, "the Cloudflare API's https:// base URL"},
};

// What the row says, in English and in Chinese.
constexpr Translation kMessages[] = {
    {"no %s in [common]", "[common] 中缺少 %s"},
    {"the API takes the token, so it must be an https:// URL",
     "API 会收到令牌，所以必须是 https:// 网址"},
    {"Cloudflare has no lines; only 默认 (or no line key) is taken",
     "Cloudflare 不分线路；只能写 默认（或者不写 line）"},
    {"Cloudflare lists names in their punycode (xn--) form only; write it so",
     "Cloudflare 只用 punycode（xn--）形式的名字；请这样写"},
    {"[common] api_token looks like the Global API Key, which norwik does not take; make an API "
     "token with Zone Read and DNS Edit (My Profile → API Tokens)",
     "[common] api_token 看起来是 Global API Key，norwik 不用它；请创建一个有 Zone Read 和 DNS "
     "Edit 权限的 API 令牌（My Profile → API Tokens）"},
};

// Whether `token` has the Global API Key's shape.
bool looksLikeGlobalKey(std::string_view token) {
  return token.size() == kGlobalKeyLength && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

ProviderReading parse(const ProviderInput& in) {
  auto say = [&](std::string_view english, std::initializer_list<std::string_view> args = {}) {
    return Say(in.Lang, kMessages, english, args);
  };
  ProviderReading out;
  std::string apiUrl = kCloudflareApiUrl;
  if (std::string given = in.Get("api_url"); !given.empty()) {
    if (strncasecmp(given.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0) {
      out.Invalid = Error::Failure("api_url = \"" + given + "\": " +
                                   say("the API takes the token, so it must be an https:// URL"));
    }
    while (given.ends_with('/')) given.pop_back();
    apiUrl = std::move(given);
  }
  const std::string token = in.Get("api_token");
  if (token.empty()) {
    out.Lack = say("no %s in [common]", {"api_token"}) + (in.Meant ? in.Meant("api_token") : "");
    return out;
  }
  auto settings = std::make_shared<CloudflareSettings>();
  settings->ApiToken = token;
  settings->ApiUrl = std::move(apiUrl);
  out.Settings = std::move(settings);
  // Refused at the first request, as any wrong token is: said at start-up.
  if (looksLikeGlobalKey(token)) {
    out.Notes.push_back(
        say("[common] api_token looks like the Global API Key, which norwik does not take; make "
            "an API token with Zone Read and DNS Edit (My Profile → API Tokens)"));
  }
  return out;
}

std::unique_ptr<RecordUpdater> make(const ProviderSettings& settings, HttpClient& http,
                                    const ProviderOptions& options) {
  const auto& cloudflare = static_cast<const CloudflareSettings&>(settings);
  return std::make_unique<Cloudflare>(cloudflare.ApiToken, cloudflare.ApiUrl, http, options);
}

std::string lineFault(const std::string& line, Language lang) {
  if (line == kDefaultLineName) return "";
  return Say(lang, kMessages, "Cloudflare has no lines; only 默认 (or no line key) is taken");
}

// A name with any byte beyond ASCII: Cloudflare answers with its punycode
// form, which never matches the name as written, so the record would never
// be found (and be created anew, again and again).
std::string nameFault(const std::string& name, Language lang) {
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return "";
  }
  return Say(lang, kMessages,
             "Cloudflare lists names in their punycode (xn--) form only; write it so");
}

}  // namespace

const ProviderRow& CloudflareRow() {
  // Cloudflare takes 1,200 requests in any 5 minutes per token, of every
  // kind: each request waits its turn, so a redial that moves many LAN
  // hosts' records spreads them out instead of being refused for 5
  // minutes. Changes keep DNSPod's pace of 20 a second (a tenth of a
  // second to spare), far below that budget's rate for any burst.
  static const ProviderRow kRow{
      .Name = "cloudflare",
      .Keys = kKeys,
      .Messages = kMessages,
      .Parse = parse,
      .Make = make,
      .Changes = {.Most = 20, .Window = std::chrono::milliseconds(1100)},
      .Requests = {.Most = 1200, .Window = std::chrono::minutes(5)},
      .LineFault = lineFault,
      .NameFault = nameFault,
  };
  return kRow;
}

}  // namespace norwik
