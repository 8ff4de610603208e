// norwik/net/trust_store.h
//
// Which certificates the HTTPS client trusts, and how it reads them.
// SSL_CERT_FILE and SSL_CERT_DIR mean what they mean to OpenSSL: a file of
// certificates, a hashed directory of them. Without SSL_CERT_FILE, libcurl
// would read its default bundle file whole (Debian's: 144 certificates,
// about 1.6 MiB of memory kept for the process's life) beside the directory.
// Where the directory holds at least as many certificates as that bundle (on
// Debian both are made from the same ca-certificates, so the one is the
// other), the bundle is left out and the directory read one certificate at a
// time, when a server's chain needs it. Otherwise libcurl's defaults stand.
//
// The static build (scripts/static) links a libcurl that has no file or
// directory of its own: it searches the places where Debian and OpenWrt keep
// the system's certificates instead (kSystemTrustStores), and names them in
// a start-up line when none holds any. Every other build leaves those places
// to its libcurl, as before.
#ifndef NORWIK_NORWIK_NET_TRUST_STORE_H_
#define NORWIK_NORWIK_NET_TRUST_STORE_H_

#include <span>
#include <string>

namespace norwik {

// One place where a system keeps its CA certificates.
struct TrustStorePlace {
  const char* Path;
  bool Directory;  // hashed (as `openssl rehash` makes it), else a PEM file
};

// Where the static build looks, in this order: the first file that holds a
// certificate, and the directory when it holds one. Debian's ca-certificates
// and OpenWrt's ca-bundle make the first file; /etc/ssl/cert.pem is the link
// to it that ca-bundle adds (and the file of Alpine and the BSDs); OpenWrt's
// ca-certificates and Debian's make the hashed directory.
inline constexpr TrustStorePlace kSystemTrustStores[] = {
    {"/etc/ssl/certs/ca-certificates.crt", false},
    {"/etc/ssl/cert.pem", false},
    {"/etc/ssl/certs", true},
};

// The places this build searches when libcurl has no store of its own:
// kSystemTrustStores in the static build, none in the others.
std::span<const TrustStorePlace> SearchedTrustStores();

struct TrustStore {
  std::string CaFile;  // CURLOPT_CAINFO; "" leaves libcurl's default
  std::string CaDir;   // CURLOPT_CAPATH; "" leaves libcurl's default
  // Read no file at all (CURLOPT_CAINFO set to NULL): the directory alone.
  bool DirectoryOnly = false;
  // The places were searched and none held a certificate.
  bool NoneFound = false;
};

// The store, from the environment's SSL_CERT_FILE and SSL_CERT_DIR ("" when
// unset) and libcurl's default file and directory ("" when it has none).
// With neither set nor a default, `places` are searched, and what they hold
// is named to libcurl as if given in the environment.
TrustStore ChooseTrustStore(const std::string& envFile, const std::string& envDir,
                            const std::string& defaultFile, const std::string& defaultDir,
                            std::span<const TrustStorePlace> places = SearchedTrustStores());

// The start-up line for a store that `places` did not give (store.NoneFound):
// which places were tried; "" otherwise.
std::string MissingTrustStoreLine(const TrustStore& store, std::span<const TrustStorePlace> places);
// The same for this process, when it is a static build and its environment
// names no store (no file is read otherwise).
std::string MissingTrustStoreLine();

// The certificates of a PEM file; -1 when it can't be read.
long CountPemCertificates(const std::string& path);
// The certificate links of a hashed directory (HHHHHHHH.N, as `openssl
// rehash` makes them); -1 when it can't be read.
long CountHashedCertificates(const std::string& dir);

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_TRUST_STORE_H_
