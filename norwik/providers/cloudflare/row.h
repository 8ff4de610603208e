// norwik/providers/cloudflare/row.h
//
// Cloudflare's row of the provider table (providers/table.h): its keys of
// [common] (api_token, an API token with Zone Read and DNS Edit for the
// zones, and api_url, the API's https:// base), its parser, its line check
// (Cloudflare has no lines: only 默认 is taken) and its budgets: 1,200
// requests of any kind in any 5 minutes per token, and changes at DNSPod's
// pace. The account's Global API Key is not taken: it can do anything on
// the account, where a token is limited to DNS and can be revoked alone.
// Pure; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_ROW_H_
#define NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_ROW_H_

#include <string>

#include "norwik/providers/table.h"

namespace norwik {

inline constexpr char kCloudflareApiUrl[] = "https://api.cloudflare.com/client/v4";

// What Cloudflare's row made of the keys.
struct CloudflareSettings : ProviderSettings {
  std::string ApiToken;
  // The API's base URL, without a trailing "/".
  std::string ApiUrl;
};

// The row.
const ProviderRow& CloudflareRow();

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_CLOUDFLARE_ROW_H_
