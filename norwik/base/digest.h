// norwik/base/digest.h
//
// HMAC-SHA256 and Base64, as the push services' signatures take them, and
// HMAC-SHA1, as AliDNS's request signature takes it.
// Pure; safe on any thread.
#ifndef NORWIK_NORWIK_BASE_DIGEST_H_
#define NORWIK_NORWIK_BASE_DIGEST_H_

#include <string>
#include <string_view>

namespace norwik {

// The 32 raw bytes of HMAC-SHA256 of `data` under `key`.
std::string HmacSha256(std::string_view key, std::string_view data);

// The 20 raw bytes of HMAC-SHA1 of `data` under `key`.
std::string HmacSha1(std::string_view key, std::string_view data);

// `bytes` in Base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_DIGEST_H_
