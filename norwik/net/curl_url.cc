#include "norwik/net/curl_url.h"

#include <cctype>

namespace norwik {
namespace {

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

Result<UrlHandle> ParseUrl(std::string_view url) {
  UrlHandle parsed(curl_url());
  if (!parsed) return {nullptr, Error::Failure("out of memory")};
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0);
      rc != CURLUE_OK) {
    return {nullptr, Error::Failure(curl_url_strerror(rc))};
  }
  return {std::move(parsed), Error()};
}

Result<std::string> UrlPart(const UrlHandle& url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  const CURLUcode rc = curl_url_get(url.get(), part, &raw, flags);
  std::unique_ptr<char, CurlFree> owned(raw);
  if (rc != CURLUE_OK) return {{}, Error::Failure(curl_url_strerror(rc))};
  return {raw ? raw : "", Error()};
}

UrlOrigin OriginOf(const std::string& url) {
  const Result<UrlHandle> parsed = ParseUrl(url);
  if (parsed.Err.Failed()) return {};
  auto part = [&](CURLUPart which, unsigned flags, bool fold = true) {
    std::string out = UrlPart(parsed.Value, which, flags).Value;
    if (fold) {
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
  };
  // Interface names are case-sensitive: so is the zone.
  return {part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0),
          part(CURLUPART_PORT, CURLU_DEFAULT_PORT), part(CURLUPART_ZONEID, 0, false)};
}

std::string UrlHost(const std::string& url) { return OriginOf(url).Host; }

bool SameOrigin(const std::string& a, const std::string& b) {
  const UrlOrigin from = OriginOf(a);
  return !from.Scheme.empty() && from == OriginOf(b);
}

}  // namespace norwik
