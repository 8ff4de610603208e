// norwik/providers/dnspod/row.h
//
// DNSPod's row of the provider table (providers/table.h): its keys of
// [common], and the API they choose. id and token (DNSPod's "ID,TOKEN" in
// two keys) are for the legacy API at api_url (legacy.h); secret_id and
// secret_key, a Tencent Cloud key pair, are for API 3.0 at api3_url
// (api3.h). Both URLs must be https:// URLs; a file gives one pair, not
// both. Its parser says why a file has no credential, with hints, and notes
// the slips that would fail at the login. Pure; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_DNSPOD_ROW_H_
#define NORWIK_NORWIK_PROVIDERS_DNSPOD_ROW_H_

#include <string>

#include "norwik/providers/table.h"

namespace norwik {

inline constexpr char kDefaultApiUrl[] = "https://dnsapi.cn";
inline constexpr char kDefaultApi3Url[] = "https://dnspod.tencentcloudapi.com";

// What DNSPod's row made of the keys: the one credential, and the URL of
// the API it is for.
struct DnspodSettings : ProviderSettings {
  enum Api {
    kLegacy,  // DNSPod's own API: the "ID,TOKEN" login token
    kApi3,    // Tencent Cloud's API 3.0: a SecretId/SecretKey pair
  };
  Api What = kLegacy;
  std::string LoginToken;  // kLegacy
  std::string SecretId;    // kApi3
  std::string SecretKey;   // kApi3
  // The API's base URL, without a trailing "/".
  std::string ApiUrl;
};

// The row.
const ProviderRow& DnspodRow();

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_DNSPOD_ROW_H_
