#include "norwik/net/trust_store.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "norwik/base/environment.h"

namespace norwik {
namespace {

// HHHHHHHH.N: eight hex digits, a dot, a decimal number. CRLs (.rN) are not
// certificates.
bool isHashedName(const char* name) {
  for (int i = 0; i < 8; ++i) {
    if (name[i] == '\0' || !std::strchr("0123456789abcdef", name[i])) return false;
  }
  if (name[8] != '.' || name[9] == '\0') return false;
  for (const char* p = name + 9; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

long CountPemCertificates(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "re"));
  if (!file) return -1;
  static constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----";
  static constexpr char kBeginTrusted[] = "-----BEGIN TRUSTED CERTIFICATE-----";
  long count = 0;
  char line[256];
  bool lineStart = true;  // a line longer than the buffer comes in pieces
  while (std::fgets(line, sizeof line, file.get())) {
    if (lineStart && (std::strncmp(line, kBegin, sizeof kBegin - 1) == 0 ||
                      std::strncmp(line, kBeginTrusted, sizeof kBeginTrusted - 1) == 0)) {
      ++count;
    }
    lineStart = std::strchr(line, '\n') != nullptr;
  }
  return std::ferror(file.get()) ? -1 : count;
}

long CountHashedCertificates(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return -1;
  long count = 0;
  while (const dirent* entry = ::readdir(d.get())) {
    if (isHashedName(entry->d_name)) ++count;
  }
  return count;
}

std::span<const TrustStorePlace> SearchedTrustStores() {
#ifdef NORWIK_STATIC
  return kSystemTrustStores;
#else
  return {};
#endif
}

TrustStore ChooseTrustStore(const std::string& envFile, const std::string& envDir,
                            const std::string& defaultFile, const std::string& defaultDir,
                            std::span<const TrustStorePlace> places) {
  if (envFile.empty() && envDir.empty() && defaultFile.empty() && defaultDir.empty() &&
      !places.empty()) {
    // libcurl knows no store: the first file that holds a certificate and a
    // directory that does, named as the environment would name them.
    std::string file, dir;
    for (const TrustStorePlace& place : places) {
      if (!place.Directory && file.empty() && CountPemCertificates(place.Path) > 0) {
        file = place.Path;
      } else if (place.Directory && dir.empty() && CountHashedCertificates(place.Path) > 0) {
        dir = place.Path;
      }
    }
    if (file.empty() && dir.empty()) return TrustStore{"", "", false, true};
    TrustStore store = ChooseTrustStore("", dir, file, dir, {});
    if (!store.DirectoryOnly) store.CaFile = file;
    return store;
  }
  TrustStore store{envFile, envDir, false};
  if (!envFile.empty() || defaultFile.empty()) return store;
  const std::string& dir = envDir.empty() ? defaultDir : envDir;
  if (dir.empty()) return store;
  const long inFile = CountPemCertificates(defaultFile);
  const long inDir = CountHashedCertificates(dir);
  store.DirectoryOnly = inFile > 0 && inDir >= inFile;
  return store;
}

std::string MissingTrustStoreLine(const TrustStore& store,
                                  std::span<const TrustStorePlace> places) {
  if (!store.NoneFound) return "";
  std::string tried;
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0) tried += i + 1 == places.size() ? " or " : ", ";
    tried += places[i].Path;
  }
  return "norwik: no CA certificates in " + tried +
         ": every HTTPS exchange will fail; install them (on OpenWrt: opkg install ca-bundle) "
         "or name a file with SSL_CERT_FILE\n";
}

std::string MissingTrustStoreLine() {
  const std::span<const TrustStorePlace> places = SearchedTrustStores();
  if (places.empty()) return "";
  if (!GetenvOrEmpty("SSL_CERT_FILE").empty() || !GetenvOrEmpty("SSL_CERT_DIR").empty()) return "";
  return MissingTrustStoreLine(ChooseTrustStore("", "", "", "", places), places);
}

}  // namespace norwik
