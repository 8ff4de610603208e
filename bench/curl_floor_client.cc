// curl_floor_client: what plain libcurl spends on an unchanged check, between
// floor_client (OpenSSL alone) and norwik. One easy handle, its options set
// once, curl_easy_perform every period; the handle keeps the connection.
//
//   curl_floor_client URL CA_FILE PERIOD_MS CHECKS
//
// Sends what norwik sends (User-Agent, Accept-Encoding: gzip, no Accept) and
// decodes the body as norwik does. Written as plain C.
#include <curl/curl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s URL CA_FILE PERIOD_MS CHECKS\n", argv[0]);
    return 2;
  }
  const long periodMs = std::atol(argv[3]);
  const long checks = std::atol(argv[4]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* e = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  curl_easy_setopt(e, CURLOPT_URL, argv[1]);
  curl_easy_setopt(e, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "curl_floor_client");
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);

  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long k = 0; k < checks; ++k) {
    const CURLcode rc = curl_easy_perform(e);
    if (rc != CURLE_OK) {
      std::fprintf(stderr, "curl_floor_client: %s\n", curl_easy_strerror(rc));
      return 1;
    }
    next.tv_nsec += (periodMs % 1000) * 1000000;
    next.tv_sec += periodMs / 1000 + next.tv_nsec / 1000000000;
    next.tv_nsec %= 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
  }
  curl_easy_cleanup(e);
  curl_slist_free_all(headers);
  return 0;
}
