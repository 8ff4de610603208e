// norwik/config.h
//
// The configuration: the DNSPod API credential, the domain entries whose A
// records are kept current, and the two service URLs. Loaded once at start-up
// from an INI file and read only afterwards, so it may be shared by any number
// of threads.
#ifndef NORWIK_NORWIK_CONFIG_H_
#define NORWIK_NORWIK_CONFIG_H_

#include <string>
#include <vector>

namespace norwik {

inline constexpr char kDefaultApiUrl[] = "https://dnsapi.cn";
inline constexpr char kDefaultIpUrl[] = "https://4.ipw.cn/";
inline constexpr int kMaxRecheckMinutes = 7 * 24 * 60;

// One domain entry: the zone as the provider knows it and the host record
// within it. Both are non-empty in every entry that GetIniConfig makes.
struct DomainConfig {
  std::string Domain;
  std::string Prefix;

  bool operator==(const DomainConfig&) const = default;
};

struct Config {
  // The API id and token joined by ","; empty when either is missing.
  std::string LoginToken;
  // The complete domain entries in file order.
  std::vector<DomainConfig> DomainList;
  // The API's base URL, without a trailing "/".
  std::string ApiUrl = kDefaultApiUrl;
  // The address-echo endpoint.
  std::string IpUrl = kDefaultIpUrl;
  // Whether the log gives the reason of every failure ("verbose").
  bool Verbose = false;
  // Every how many minutes a run re-checks records that should already hold
  // the address ("recheck_minutes"); 0 never.
  int RecheckMinutes = 0;
  // Set when a setting can't be used: one line (with its line feed) that names
  // the file, the key and the value. Start-up prints it and ends with status 1.
  std::string Invalid;

  // True when there is nothing to do: no credential or no domain entry.
  bool Empty() const { return LoginToken.empty() || DomainList.empty(); }
};

// Reads the INI file at `path`: section "common" keys id, token and the
// optional api_url and ip_url; every section named "domain<...>" keys domain
// and prefix. A file that can't be read gives a Config with empty fields;
// incomplete domain sections are passed over. An api_url that is not an
// https:// URL (the token must never travel in clear text), a verbose that is
// not a boolean (true/false, 1/0, yes/no, on/off, any case) or a
// recheck_minutes that is not a whole number from 0 to 10080 sets Invalid.
Config GetIniConfig(const std::string& path);

}  // namespace norwik

#endif  // NORWIK_NORWIK_CONFIG_H_
