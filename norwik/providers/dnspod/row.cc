#include "norwik/providers/dnspod/row.h"

#include <strings.h>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "norwik/providers/dnspod/api3.h"
#include "norwik/providers/dnspod/legacy.h"

namespace norwik {
namespace {

constexpr char kHttpsScheme[] = "https://";
// The example file's id and token, to be replaced by the user's own.
constexpr char kExampleId[] = "123456";
constexpr char kExampleToken[] = "0123456789abcdef0123456789abcdef";

constexpr ProviderKey kKeys[] = {
    {"id", false, "the DNSPod API token's ID"},
    {"token", true, "the DNSPod API token itself"},
    {"api_url", false, "the DNSPod API's https:// base URL"},
    {"secret_id", false, "a Tencent Cloud key pair's ID (API 3.0)"},
    {"secret_key", true, "a Tencent Cloud key pair's key (API 3.0)"},
    {"api3_url", false, "API 3.0's https:// base URL"},
};

// What the row says, in English and in Chinese.
constexpr Translation kMessages[] = {
    {"no %s in [common]", "[common] 中缺少 %s"},
    {"no id in [common]: DNSPod's \"ID,TOKEN\" goes into two keys, id = ID and token = TOKEN",
     "[common] 中缺少 id：DNSPod 给出的 \"ID,TOKEN\" 要分成两个键写，id = ID，token = TOKEN"},
    {"no id or token in [common]", "[common] 中缺少 id 和 token"},
    {"[common] has both id + token and secret_id + secret_key: keep the one pair for the API to "
     "use",
     "[common] 同时写了 id + token 和 secret_id + secret_key：只留下 API 要用的那一对"},
    {"the API takes the token, so it must be an https:// URL",
     "API 会收到令牌，所以必须是 https:// 网址"},
    {"[common] token holds a comma: DNSPod's \"ID,TOKEN\" goes into two keys, id = ID and "
     "token = TOKEN",
     "[common] token 里有逗号：DNSPod 给出的 \"ID,TOKEN\" 要分成两个键写，id = ID，token = TOKEN"},
    {"[common] %s is still the example file's placeholder; put in your own from DNSPod's console",
     "[common] %s 还是示例文件里的占位值；请换成你在 DNSPod 控制台拿到的值"},
};

// Why `in` gives no complete credential.
std::string lack(const ProviderInput& in) {
  auto say = [&](std::string_view english, std::initializer_list<std::string_view> args = {}) {
    return Say(in.Lang, kMessages, english, args);
  };
  auto hint = [&](std::string_view wanted) { return in.Meant ? in.Meant(wanted) : ""; };
  const bool id = !in.Get("id").empty();
  const bool token = !in.Get("token").empty();
  const bool secretId = !in.Get("secret_id").empty();
  const bool secretKey = !in.Get("secret_key").empty();
  // Half of the API 3.0 pair, and nothing of the other: say what it lacks.
  if ((secretId || secretKey) && !id && !token) {
    const char* lacks = secretId ? "secret_key" : "secret_id";
    return say("no %s in [common]", {lacks}) + hint(lacks);
  }
  if (id) return say("no %s in [common]", {"token"}) + hint("token");
  if (token) {
    // DNSPod shows the pair as "ID,TOKEN".
    if (in.Get("token").find(',') != std::string::npos) {
      return say(
          "no id in [common]: DNSPod's \"ID,TOKEN\" goes into two keys, id = ID and token = "
          "TOKEN");
    }
    return say("no %s in [common]", {"id"}) + hint("id");
  }
  std::string either = hint("token");
  if (either.empty()) either = hint("id");
  return say("no id or token in [common]") + either;
}

ProviderReading parse(const ProviderInput& in) {
  auto say = [&](std::string_view english, std::initializer_list<std::string_view> args = {}) {
    return Say(in.Lang, kMessages, english, args);
  };
  ProviderReading out;
  const std::string id = in.Get("id");
  const std::string token = in.Get("token");
  const bool hasToken = !id.empty() && !token.empty();
  const bool hasPair = !in.Get("secret_id").empty() && !in.Get("secret_key").empty();
  if (hasToken && hasPair) {
    // Never the values: both are secrets.
    out.Invalid = Error::Failure(
        say("[common] has both id + token and secret_id + secret_key: keep the one pair for the "
            "API to use"));
  }
  // Both APIs' URLs are checked; the credential's is the one kept.
  std::string apiUrl = kDefaultApiUrl;
  std::string api3Url = kDefaultApi3Url;
  for (auto [key, url] : {std::pair{"api_url", &apiUrl}, {"api3_url", &api3Url}}) {
    if (std::string given = in.Get(key); !given.empty()) {
      if (strncasecmp(given.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0 &&
          !out.Invalid.Failed()) {
        out.Invalid = Error::Failure(std::string(key) + " = \"" + given + "\": " +
                                     say("the API takes the token, so it must be an https:// URL"));
      }
      if (given.ends_with('/')) given.pop_back();
      *url = given;
    }
  }
  if (hasPair) {
    auto settings = std::make_shared<DnspodSettings>();
    settings->What = DnspodSettings::kApi3;
    settings->SecretId = in.Get("secret_id");
    settings->SecretKey = in.Get("secret_key");
    settings->ApiUrl = std::move(api3Url);
    out.Settings = std::move(settings);
  } else if (hasToken) {
    auto settings = std::make_shared<DnspodSettings>();
    settings->What = DnspodSettings::kLegacy;
    settings->LoginToken = id + "," + token;
    settings->ApiUrl = std::move(apiUrl);
    out.Settings = std::move(settings);
  } else {
    out.Lack = lack(in);
  }
  // Slips that fail only at the login.
  if (!id.empty() && token.find(',') != std::string::npos) {
    out.Notes.push_back(
        say("[common] token holds a comma: DNSPod's \"ID,TOKEN\" goes into two keys, id = ID and "
            "token = TOKEN"));
  }
  for (auto [key, value, placeholder] :
       {std::tuple{"id", &id, kExampleId}, {"token", &token, kExampleToken}}) {
    if (*value == placeholder) {
      out.Notes.push_back(
          say("[common] %s is still the example file's placeholder; put in your own from "
              "DNSPod's console",
              {key}));
    }
  }
  return out;
}

std::unique_ptr<RecordUpdater> make(const ProviderSettings& settings, HttpClient& http,
                                    const ProviderOptions& options) {
  const auto& dnspod = static_cast<const DnspodSettings&>(settings);
  if (dnspod.What == DnspodSettings::kApi3) {
    return std::make_unique<DNSPodApi3>(dnspod.SecretId, dnspod.SecretKey, dnspod.ApiUrl, http,
                                        options);
  }
  return std::make_unique<DNSPod>(dnspod.LoginToken, dnspod.ApiUrl, http, options);
}

}  // namespace

const ProviderRow& DnspodRow() {
  // API 3.0 takes at most 20 record changes a second, and the legacy API is
  // held to the same: no more change or create requests than that go out,
  // whatever number of records a redial moves, with a tenth of a second to
  // spare for the network's jitter.
  static const ProviderRow kRow{
      .Name = "dnspod",
      .Keys = kKeys,
      .Messages = kMessages,
      .Parse = parse,
      .Make = make,
      .Changes = {.Most = 20, .Window = std::chrono::milliseconds(1100)},
  };
  return kRow;
}

}  // namespace norwik
