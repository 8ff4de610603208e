// norwik/providers/alidns/row.h
//
// AliDNS's row of the provider table (providers/table.h): its keys of
// [common] (a RAM user's AccessKey in access_key_id and access_key_secret,
// and api_url, an https:// URL), the lines it takes (lines.h) and its
// client (client.h). Its parser says why a file has no credential, with
// hints. Pure; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_ALIDNS_ROW_H_
#define NORWIK_NORWIK_PROVIDERS_ALIDNS_ROW_H_

#include <string>

#include "norwik/providers/table.h"

namespace norwik {

inline constexpr char kDefaultAliDnsUrl[] = "https://alidns.aliyuncs.com";

// What AliDNS's row made of the keys.
struct AliDnsSettings : ProviderSettings {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  // The API's base URL, without a trailing "/".
  std::string ApiUrl;
};

// The row.
const ProviderRow& AliDnsRow();

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_ALIDNS_ROW_H_
