#include "norwik/testing/test_cert.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace norwik::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test certificate: %s failed\n", what);
    std::abort();
  }
}

std::unique_ptr<EVP_PKEY, KeyDeleter> newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "EVP_EC_gen");
  return std::unique_ptr<EVP_PKEY, KeyDeleter>(key);
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::unique_ptr<X509, X509Deleter> newCert(const char* commonName, EVP_PKEY* key, X509* issuer,
                                           long serial) {
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "X509_sign"); }

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

bool isIp(const std::string& host) {
  return host.find(':') != std::string::npos ||
         host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

TestCertificate MakeTestCertificate(const std::vector<std::string>& hosts) {
  static std::atomic<long> serial{1};
  auto caKey = newKey();
  auto ca = newCert("norwik test CA", caKey.get(), nullptr, serial++);
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  sign(ca.get(), caKey.get());

  TestCertificate out;
  out.Key = newKey();
  out.Cert = newCert(hosts.empty() ? "test" : hosts.front().c_str(), out.Key.get(), ca.get(),
                     serial++);
  std::string sans;
  for (const std::string& host : hosts) {
    if (!sans.empty()) sans += ',';
    sans += (isIp(host) ? "IP:" : "DNS:") + host;
  }
  addExtension(out.Cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(out.Cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(out.Cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  if (!sans.empty()) addExtension(out.Cert.get(), ca.get(), NID_subject_alt_name, sans);
  sign(out.Cert.get(), caKey.get());

  out.CaPem = pemOf(ca.get());
  out.CertPem = pemOf(out.Cert.get());
  out.KeyPem = pemOf(out.Key.get());
  return out;
}

}  // namespace norwik::testing
