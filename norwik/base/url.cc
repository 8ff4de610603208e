#include "norwik/base/url.h"

#include <algorithm>
#include <cstddef>

namespace norwik {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the scheme's name that `url` starts with when "://" follows
// it; 0 when it starts with none.
size_t schemeLength(std::string_view url) {
  if (url.empty() || !isAsciiLetter(url[0])) return 0;
  size_t n = 1;
  while (n < url.size() && (isAsciiLetter(url[n]) || (url[n] >= '0' && url[n] <= '9') ||
                            url[n] == '+' || url[n] == '-' || url[n] == '.')) {
    ++n;
  }
  return url.substr(n).starts_with("://") ? n : 0;
}

// `text` up to the first of `stops`, and what is left after it (stop and all).
std::string_view takeUntil(std::string_view& text, std::string_view stops) {
  const size_t end = std::min(text.find_first_of(stops), text.size());
  const std::string_view taken = text.substr(0, end);
  text.remove_prefix(end);
  return taken;
}

}  // namespace

UrlParts SplitUrl(std::string_view url) {
  UrlParts out;
  std::string_view rest = url;
  if (const size_t scheme = schemeLength(url); scheme > 0) {
    out.Scheme = url.substr(0, scheme);
    rest.remove_prefix(scheme + 3);
  }
  out.Authority = takeUntil(rest, "/?#");
  std::string_view hostPort = out.Authority;
  if (const size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
    out.Userinfo = hostPort.substr(0, at);
    hostPort.remove_prefix(at + 1);
  }
  if (hostPort.starts_with('[')) {
    const size_t close = hostPort.find(']');
    out.Host = hostPort.substr(0, close == std::string_view::npos ? 0 : close + 1);
  } else {
    out.Host = hostPort.substr(0, hostPort.find(':'));
  }
  if (hostPort.substr(out.Host.size()).starts_with(':')) {
    out.Port = hostPort.substr(out.Host.size() + 1);
  }
  out.Path = takeUntil(rest, "?#");
  if (rest.starts_with('?')) {
    rest.remove_prefix(1);
    out.Query = takeUntil(rest, "#");
  }
  if (rest.starts_with('#')) out.Fragment = rest.substr(1);
  return out;
}

}  // namespace norwik
