#include "norwik/config.h"

#include <strings.h>

#include "ini/ini_document.h"

namespace norwik {
namespace {

constexpr char kCommonField[] = "BuiltCommon";
constexpr char kCommonSection[] = "common";
constexpr char kDomainSectionPattern[] = "^domain<.+>$";
constexpr char kHttpsScheme[] = "https://";

}  // namespace

Config GetIniConfig(const std::string& path) {
  Config config;
  ini::IniDocument doc(kCommonField);
  if (doc.LoadFile(path).Failed()) return config;

  std::string id = doc.GetString(kCommonSection, "id");
  std::string token = doc.GetString(kCommonSection, "token");
  if (!id.empty() && !token.empty()) config.LoginToken = id + "," + token;

  if (std::string apiUrl = doc.GetString(kCommonSection, "api_url"); !apiUrl.empty()) {
    if (strncasecmp(apiUrl.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0) {
      config.Invalid = "norwik: " + path + ": api_url = \"" + apiUrl +
                       "\": the API takes the token, so it must be an https:// URL\n";
    }
    if (apiUrl.ends_with('/')) apiUrl.pop_back();
    config.ApiUrl = apiUrl;
  }
  if (std::string ipUrl = doc.GetString(kCommonSection, "ip_url"); !ipUrl.empty()) {
    config.IpUrl = ipUrl;
  }

  for (const std::string& name : doc.GetNames(kDomainSectionPattern)) {
    DomainConfig entry{doc.GetString(name, "domain"), doc.GetString(name, "prefix")};
    if (!entry.Domain.empty() && !entry.Prefix.empty()) config.DomainList.push_back(entry);
  }
  return config;
}

}  // namespace norwik
