// norwik/net/probe.h
//
// The public address probe: a GET to an address-echo endpoint whose reply body
// holds the caller's address as text, and the parsing of that text into the
// address's canonical form. Each family has its own probe: it asks over its
// own family and takes only an address of that family, trying a list of
// endpoints in order. The parser is our own: the C library's accepts
// less (leading zeros) and prints some IPv6 forms differently. Pure functions
// apart from GetPublicNetworkIp, a task on the event loop.
#ifndef NORWIK_NORWIK_NET_PROBE_H_
#define NORWIK_NORWIK_NET_PROBE_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "norwik/base/address.h"
#include "norwik/base/error.h"
#include "norwik/base/task.h"
#include "norwik/net/http_client.h"

namespace norwik {

inline constexpr char kNotPublic[] = "not a public address: ";

// "IPv4" or "IPv6" ("IP" for kAny).
const char* FamilyName(IpFamily family);

// The body trimmed of Unicode white space, then (when no longer than
// kMaxAddressText, else kIpNotFound) CanonicalIp; with a family,
// an address of the other one fails ("not an IPv4 address: ..."). An
// IPv4-mapped IPv6 address is its IPv4 address, so an IPv4 probe takes it
// and an IPv6 probe does not.
Result<std::string> ParseProbeBody(std::string_view body, IpFamily family = IpFamily::kAny);

// GETs `url` through `http` over `family` (reply status not examined, body
// capped at kMaxProbeBody) and parses the body for that family. Errors: the
// exchange's, kIpNotFound, the wrong family's, or kNotPublic followed by an
// address that can't be a public one (MayBePublic).
// With `interface`, the request goes out through it (HttpRequest::Interface).
Task<Result<std::string>> GetPublicNetworkIp(HttpClient& http, std::string url,
                                             IpFamily family = IpFamily::kAny,
                                             std::chrono::milliseconds timeout = kExchangeTimeout,
                                             std::string interface = "");

// Tries `urls` in order until one gives an address of `family`; each has the
// whole `timeout`. When all fail: the one URL's error, or for several, each
// host's ("HOST：ERROR", joined by "；").
Task<Result<std::string>> GetPublicNetworkIp(HttpClient& http, std::vector<std::string> urls,
                                             IpFamily family,
                                             std::chrono::milliseconds timeout = kExchangeTimeout,
                                             std::string interface = "");

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_PROBE_H_
