// norwik/providers/dnspod/tc3.h
//
// TC3-HMAC-SHA256, the request signature of Tencent Cloud's API 3.0, for a
// POST to "/" whose signed headers are content-type and host: the
// canonical request, the string to sign, the key derived from the secret key
// through the UTC date, the service and "tc3_request", and the
// Authorization header that carries the signature. SHA-256 and HMAC are
// libcrypto's. Pure functions.
#ifndef NORWIK_NORWIK_PROVIDERS_DNSPOD_TC3_H_
#define NORWIK_NORWIK_PROVIDERS_DNSPOD_TC3_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace norwik {

inline constexpr char kTc3Algorithm[] = "TC3-HMAC-SHA256";

// What a request's signature covers.
struct Tc3Request {
  std::string_view Service;      // "dnspod"
  std::string_view Host;         // the API's host name, as the Host header sends it
  std::string_view ContentType;  // as the Content-Type header sends it
  std::string_view Body;         // the exact bytes sent
  int64_t Timestamp = 0;         // Unix seconds, as X-TC-Timestamp sends it
};

// Lower-case hex of the SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);
// "YYYY-MM-DD", the UTC date of `timestamp`.
std::string Tc3Date(int64_t timestamp);
// The hex signature of `request` with `secretKey`.
std::string Tc3Signature(const Tc3Request& request, std::string_view secretKey);
// The value of the Authorization header.
std::string Tc3Authorization(const Tc3Request& request, std::string_view secretId,
                             std::string_view secretKey);

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_DNSPOD_TC3_H_
