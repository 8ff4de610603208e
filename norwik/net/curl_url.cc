#include "norwik/net/curl_url.h"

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

}  // namespace norwik
