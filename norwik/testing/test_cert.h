// norwik/testing/test_cert.h
//
// Throwaway TLS certificates for loopback test servers: a CA made for the
// occasion and a server certificate it signs, so that a client trusts the
// server through SSL_CERT_FILE pointing at the CA alone.
#ifndef NORWIK_NORWIK_TESTING_TEST_CERT_H_
#define NORWIK_NORWIK_TESTING_TEST_CERT_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace norwik::testing {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct TestCertificate {
  std::unique_ptr<X509, X509Deleter> Cert;
  std::unique_ptr<EVP_PKEY, KeyDeleter> Key;
  std::string CaPem;    // the signing CA, to trust
  std::string CertPem;  // the server certificate
  std::string KeyPem;   // its private key
};

// A server certificate for `hosts` (IP addresses become IP entries of the
// subject alternative names, anything else DNS entries), signed by a new CA.
// Aborts the test program when OpenSSL fails: there is no test without it.
TestCertificate MakeTestCertificate(const std::vector<std::string>& hosts = {"127.0.0.1", "::1",
                                                                            "localhost"});

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_TEST_CERT_H_
