#include "norwik/config.h"

#include <strings.h>

#include <charconv>
#include <optional>

#include "ini/ini_document.h"
#include "ini/unicode_space.h"
#include "norwik/iface.h"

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

// The members of a comma-separated list, trimmed; nothing when one is empty.
std::optional<std::vector<std::string>> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    std::string member(ini::TrimSpace(std::string_view(text).substr(
        from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (member.empty()) return std::nullopt;
    out.push_back(std::move(member));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

bool Config::HasFamily(IpFamily family) const {
  for (const DomainConfig& entry : DomainList) {
    if (entry.Family() == family) return true;
  }
  return false;
}

Config GetIniConfig(const std::string& path) {
  Config config;
  ini::IniDocument doc(kCommonField);
  if (doc.LoadFile(path).Failed()) return config;

  std::string id = doc.GetString(kCommonSection, "id");
  std::string token = doc.GetString(kCommonSection, "token");
  if (!id.empty() && !token.empty()) config.LoginToken = id + "," + token;

  auto invalid = [&](const std::string& key, const std::string& value, const char* why) {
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
  for (auto [key, urls] : {std::pair{"ip_url", &config.IpUrls}, {"ip6_url", &config.Ip6Urls}}) {
    const std::string text = doc.GetString(kCommonSection, key);
    if (text.empty()) continue;
    if (std::optional<std::vector<std::string>> list = splitList(text)) {
      *urls = std::move(*list);
    } else {
      invalid(key, text, "a URL of the comma-separated list is empty");
    }
  }
  for (auto [key, name] : {std::pair{"ip_interface", &config.IpInterface},
                           {"ip6_interface", &config.Ip6Interface}}) {
    *name = doc.GetString(kCommonSection, key);
    if (!name->empty() && !ValidInterfaceName(*name)) {
      invalid(key, *name, "an interface name is 1 to 15 bytes without \"/\" or white space");
    }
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
    if (std::string type = doc.GetString(name, "type"); !type.empty()) {
      if (strcasecmp(type.c_str(), "A") == 0 || strcasecmp(type.c_str(), "AAAA") == 0) {
        for (char& c : type) c = static_cast<char>(c & ~0x20);  // ASCII letters to upper case
        entry.Type = type;
      } else {
        invalid("[" + name + "] type", type, "must be A or AAAA");
      }
    }
    if (!entry.Domain.empty() && !entry.Prefix.empty()) config.DomainList.push_back(entry);
  }
  return config;
}

}  // namespace norwik
