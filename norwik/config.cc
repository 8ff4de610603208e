#include "norwik/config.h"

#include <strings.h>

#include <charconv>
#include <optional>

#include "ini/ini_document.h"

namespace norwik {
namespace {

constexpr char kCommonField[] = "BuiltCommon";
constexpr char kCommonSection[] = "common";
constexpr char kDomainSectionPattern[] = "^domain<.+>$";
constexpr char kHttpsScheme[] = "https://";

std::optional<bool> parseBool(const std::string& text) {
  for (const char* yes : {"true", "1", "yes", "on"}) {
    if (strcasecmp(text.c_str(), yes) == 0) return true;
  }
  for (const char* no : {"false", "0", "no", "off"}) {
    if (strcasecmp(text.c_str(), no) == 0) return false;
  }
  return std::nullopt;
}

}  // namespace

Config GetIniConfig(const std::string& path) {
  Config config;
  ini::IniDocument doc(kCommonField);
  if (doc.LoadFile(path).Failed()) return config;

  std::string id = doc.GetString(kCommonSection, "id");
  std::string token = doc.GetString(kCommonSection, "token");
  if (!id.empty() && !token.empty()) config.LoginToken = id + "," + token;

  auto invalid = [&](const char* key, const std::string& value, const char* why) {
    if (config.Invalid.empty()) {
      config.Invalid = "norwik: " + path + ": " + key + " = \"" + value + "\": " + why + "\n";
    }
  };
  if (std::string apiUrl = doc.GetString(kCommonSection, "api_url"); !apiUrl.empty()) {
    if (strncasecmp(apiUrl.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0) {
      invalid("api_url", apiUrl, "the API takes the token, so it must be an https:// URL");
    }
    if (apiUrl.ends_with('/')) apiUrl.pop_back();
    config.ApiUrl = apiUrl;
  }
  if (std::string ipUrl = doc.GetString(kCommonSection, "ip_url"); !ipUrl.empty()) {
    config.IpUrl = ipUrl;
  }

  if (std::string verbose = doc.GetString(kCommonSection, "verbose"); !verbose.empty()) {
    std::optional<bool> on = parseBool(verbose);
    if (!on) invalid("verbose", verbose, "must be true or false");
    config.Verbose = on.value_or(false);
  }
  if (std::string recheck = doc.GetString(kCommonSection, "recheck_minutes"); !recheck.empty()) {
    int minutes = -1;
    auto [end, ec] = std::from_chars(recheck.data(), recheck.data() + recheck.size(), minutes);
    if (ec != std::errc() || end != recheck.data() + recheck.size() || minutes < 0 ||
        minutes > kMaxRecheckMinutes) {
      invalid("recheck_minutes", recheck, "must be a whole number of minutes from 0 to 10080");
    } else {
      config.RecheckMinutes = minutes;
    }
  }

  for (const std::string& name : doc.GetNames(kDomainSectionPattern)) {
    DomainConfig entry{doc.GetString(name, "domain"), doc.GetString(name, "prefix")};
    if (!entry.Domain.empty() && !entry.Prefix.empty()) config.DomainList.push_back(entry);
  }
  return config;
}

}  // namespace norwik
