// norwik/probe.h
//
// The public address probe: a GET to an address-echo endpoint whose reply body
// holds the caller's address as text, and the parsing of that text into the
// address's canonical form. The parser is our own: the C library's accepts
// less (leading zeros) and prints some IPv6 forms differently. Pure functions
// apart from GetPublicNetworkIp, a task on the event loop.
#ifndef NORWIK_NORWIK_PROBE_H_
#define NORWIK_NORWIK_PROBE_H_

#include <chrono>
#include <string>
#include <string_view>

#include "norwik/error.h"
#include "norwik/http.h"
#include "norwik/task.h"

namespace norwik {

inline constexpr char kIpNotFound[] = "ip not found";

// The canonical text of the IP address `text`: IPv4 (four decimal numbers
// 0..255, leading zeros allowed) and IPv4-mapped IPv6 as dotted decimal
// without leading zeros; other IPv6 (RFC 4291 text, groups of any number of
// hex digits up to FFFF, an optional dotted IPv4 tail, no zone) as lower-case
// groups without leading zeros, the longest run of two or more zero groups
// (the first on a tie) as "::". Anything else fails with kIpNotFound.
Result<std::string> CanonicalIp(std::string_view text);

// The body trimmed of Unicode white space, then CanonicalIp.
Result<std::string> ParseProbeBody(std::string_view body);

// GETs `url` through `http` (reply status not examined, body capped at
// kMaxProbeBody) and parses the body. Errors: the exchange's, or kIpNotFound.
Task<Result<std::string>> GetPublicNetworkIp(HttpClient& http, std::string url,
                                             std::chrono::milliseconds timeout = kExchangeTimeout);

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROBE_H_
