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
#ifndef NORWIK_NORWIK_NET_TRUST_STORE_H_
#define NORWIK_NORWIK_NET_TRUST_STORE_H_

#include <string>

namespace norwik {

struct TrustStore {
  std::string CaFile;  // CURLOPT_CAINFO; "" leaves libcurl's default
  std::string CaDir;   // CURLOPT_CAPATH; "" leaves libcurl's default
  // Read no file at all (CURLOPT_CAINFO set to NULL): the directory alone.
  bool DirectoryOnly = false;
};

// The store, from the environment's SSL_CERT_FILE and SSL_CERT_DIR ("" when
// unset) and libcurl's default file and directory ("" when it has none).
TrustStore ChooseTrustStore(const std::string& envFile, const std::string& envDir,
                            const std::string& defaultFile, const std::string& defaultDir);

// The certificates of a PEM file; -1 when it can't be read.
long CountPemCertificates(const std::string& path);
// The certificate links of a hashed directory (HHHHHHHH.N, as `openssl
// rehash` makes them); -1 when it can't be read.
long CountHashedCertificates(const std::string& dir);

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_TRUST_STORE_H_
