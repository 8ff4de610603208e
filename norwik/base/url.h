// norwik/base/url.h
//
// A URL split into its parts as written: no decoding, no case folding, no
// default port and no check that a part is valid. For what norwik reads out
// of a URL that it does not send itself (the keys of a push url, the Host
// header of a signed request); where a part decides where a transfer goes
// (the proxy choice, a redirect's origin), libcurl's own parser decides
// (net/curl_url.h), so that the rules agree with the transfers. Pure.
#ifndef NORWIK_NORWIK_BASE_URL_H_
#define NORWIK_NORWIK_BASE_URL_H_

#include <optional>
#include <string_view>

namespace norwik {

// The parts of "SCHEME://USERINFO@HOST:PORT/PATH?QUERY#FRAGMENT", each a view
// of the text that was split.
struct UrlParts {
  // Before the first "://" when that is a scheme's name (a letter, then
  // letters, digits, "+", "-" and "."); "" when there is none, and the URL is
  // then taken to start with its authority ("host:port/path").
  std::string_view Scheme;
  // From the scheme's "://" (or the start) to the first "/", "?" or "#".
  std::string_view Authority;
  // The authority before its last "@"; none without an "@".
  std::optional<std::string_view> Userinfo;
  // The rest of the authority up to its first ":", or up to and with the
  // "]" of a bracketed address ("[2001:db8::1]"); "" when the "[" is not
  // closed.
  std::string_view Host;
  // What follows the ":" after the host; "" when there is none.
  std::string_view Port;
  // From the authority's end to the first "?" or "#", with its leading "/".
  std::string_view Path;
  // Between the "?" (left out) that follows the path and the first "#".
  std::string_view Query;
  // After the first "#" that follows the authority (the "#" left out).
  std::string_view Fragment;
};

// `url` split; the views point into `url`, which must outlive them.
UrlParts SplitUrl(std::string_view url);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_URL_H_
