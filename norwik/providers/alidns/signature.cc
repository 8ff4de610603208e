#include "norwik/providers/alidns/signature.h"

#include <openssl/rand.h>

#include <ctime>
#include <utility>

#include "norwik/base/digest.h"

namespace norwik {

std::string AliPercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                            byte == '.' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string AliCanonicalQuery(const Form& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += AliPercentEncode(name) + "=" + AliPercentEncode(value);
  }
  return out;
}

std::string AliStringToSign(std::string_view method, const Form& params) {
  return std::string(method) + "&" + AliPercentEncode("/") + "&" +
         AliPercentEncode(AliCanonicalQuery(params));
}

std::string AliSignature(std::string_view method, const Form& params, std::string_view secret) {
  return Base64(HmacSha1(std::string(secret) + "&", AliStringToSign(method, params)));
}

std::string AliTimestamp(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm utc{};
  gmtime_r(&t, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return out;
}

Result<std::string> AliNonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return {"", Error::Failure("no random bytes for the request's nonce")};
  }
  // Version 4, variant 10, as a random UUID has them.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return {std::move(out), Error()};
}

}  // namespace norwik
