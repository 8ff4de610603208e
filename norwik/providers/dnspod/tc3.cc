#include "norwik/providers/dnspod/tc3.h"

#include <openssl/sha.h>

#include <cctype>
#include <ctime>

#include "norwik/base/digest.h"

namespace norwik {
namespace {

std::string hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// A header value as the canonical request writes it: trimmed, lower case.
std::string canonical(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string out(value);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr char kSignedHeaders[] = "content-type;host";

std::string scope(const Tc3Request& request) {
  return Tc3Date(request.Timestamp) + "/" + std::string(request.Service) + "/tc3_request";
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hex(digest, sizeof digest);
}

std::string Tc3Date(int64_t timestamp) {
  const time_t t = static_cast<time_t>(timestamp);
  tm utc{};
  gmtime_r(&t, &utc);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &utc);
  return out;
}

std::string Tc3Signature(const Tc3Request& request, std::string_view secretKey) {
  const std::string canonicalRequest = "POST\n/\n\ncontent-type:" +
                                       canonical(request.ContentType) + "\nhost:" +
                                       canonical(request.Host) + "\n\n" + kSignedHeaders + "\n" +
                                       Sha256Hex(request.Body);
  const std::string toSign = std::string(kTc3Algorithm) + "\n" +
                             std::to_string(request.Timestamp) + "\n" + scope(request) + "\n" +
                             Sha256Hex(canonicalRequest);
  const std::string dateKey = HmacSha256("TC3" + std::string(secretKey), Tc3Date(request.Timestamp));
  const std::string serviceKey = HmacSha256(dateKey, request.Service);
  const std::string signingKey = HmacSha256(serviceKey, "tc3_request");
  const std::string signature = HmacSha256(signingKey, toSign);
  return hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

std::string Tc3Authorization(const Tc3Request& request, std::string_view secretId,
                             std::string_view secretKey) {
  return std::string(kTc3Algorithm) + " Credential=" + std::string(secretId) + "/" +
         scope(request) + ", SignedHeaders=" + kSignedHeaders +
         ", Signature=" + Tc3Signature(request, secretKey);
}

}  // namespace norwik
