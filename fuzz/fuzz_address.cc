// Any bytes as an address-probe body: when parsing succeeds, the canonical
// text parses back to itself, and it denotes the address that the C library
// reads from it; whatever the C library accepts, our parser accepts too, with
// the same address. Each family's probe takes exactly the addresses of its
// family, and the text made from the address's bytes is the same canonical
// text.
#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini/unicode_space.h"
#include "norwik/net/probe.h"

namespace {

// The address as 16 bytes (IPv4 mapped), or false.
bool platformParse(const std::string& text, unsigned char out[16]) {
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xFF;
    std::memcpy(out + 12, v4, 4);
    return true;
  }
  return inet_pton(AF_INET6, text.c_str(), out) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto [canonical, err] = norwik::ParseProbeBody(body);
  const std::string trimmed(ini::TrimSpace(body));
  unsigned char want[16];
  const bool platformOk = trimmed.find('\0') == std::string::npos && platformParse(trimmed, want);
  if (err.Failed()) {
    if (err.Text() != norwik::kIpNotFound || !canonical.empty()) std::abort();
    if (platformOk) std::abort();  // we must accept all that the C library does
    return 0;
  }
  if (norwik::CanonicalIp(canonical).Value != canonical) std::abort();
  unsigned char got[16];
  if (!platformParse(canonical, got)) std::abort();  // canonical text has no leading zeros
  if (platformOk && std::memcmp(want, got, 16) != 0) std::abort();

  std::array<uint8_t, 16> bytes;
  std::memcpy(bytes.data(), got, 16);
  if (norwik::FormatIpv6(bytes) != canonical) std::abort();
  const bool v4 = canonical.find(':') == std::string::npos;
  for (auto [family, mine] : {std::pair{norwik::IpFamily::kIpv4, v4},
                              std::pair{norwik::IpFamily::kIpv6, !v4}}) {
    auto [ip, familyErr] = norwik::ParseProbeBody(body, family);
    if (mine ? (familyErr.Failed() || ip != canonical) : (!familyErr.Failed() || !ip.empty())) {
      std::abort();
    }
  }
  return 0;
}
