#include "norwik/net/trust_store.h"

#include <gtest/gtest.h>

#include "norwik/testing/temp_dir.h"

namespace norwik {
namespace {

std::string pem(int certificates) {
  std::string out;
  for (int i = 0; i < certificates; ++i) {
    out += "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  }
  return out;
}

TEST(TrustStoreTest, CountsCertificatesOfAFileAndADirectory) {
  testing::TempDir dir;
  EXPECT_EQ(3, CountPemCertificates(dir.Write("three.pem", pem(3))));
  EXPECT_EQ(2, CountPemCertificates(
                   dir.Write("trusted.pem", pem(1) + "-----BEGIN TRUSTED CERTIFICATE-----\n"
                                                     "x -----BEGIN CERTIFICATE----- in a line\n")));
  EXPECT_EQ(0, CountPemCertificates(dir.Write("none.pem", std::string(1000, 'A') + "\n")));
  EXPECT_EQ(-1, CountPemCertificates(dir.Path() + "/absent.pem"));

  testing::TempDir hashed;
  for (const char* name :
       {"0a1b2c3d.0", "0a1b2c3d.1", "ffffffff.12",  // certificates
        "0a1b2c3d.r0", "0A1B2C3D.0", "0a1b2c3.0", "0a1b2c3d.", "ca.pem", "0a1b2c3d.0x"}) {
    hashed.Write(name, "");
  }
  EXPECT_EQ(3, CountHashedCertificates(hashed.Path()));
  EXPECT_EQ(-1, CountHashedCertificates(hashed.Path() + "/absent"));
}

TEST(TrustStoreTest, LeavesTheBundleOutOnlyForADirectoryHoldingAsMany) {
  testing::TempDir dir;
  const std::string bundle = dir.Write("bundle.pem", pem(3));
  const std::string empty = dir.Write("empty.pem", "");
  testing::TempDir full, more, fewer;
  for (const char* name : {"00000001.0", "00000002.0", "00000003.0"}) {
    full.Write(name, "");
    more.Write(name, "");
  }
  more.Write("00000004.0", "");
  fewer.Write("00000001.0", "");
  const std::string absent = dir.Path() + "/absent";

  struct Case {
    const char* what;
    std::string envFile, envDir, defaultFile, defaultDir;
    bool directoryOnly;
  };
  const Case kCases[] = {
      {"the defaults, made from one store", "", "", bundle, full.Path(), true},
      {"SSL_CERT_DIR holding more", "", more.Path(), bundle, fewer.Path(), true},
      {"SSL_CERT_FILE given: it is read", bundle, full.Path(), bundle, full.Path(), false},
      {"a directory holding fewer", "", "", bundle, fewer.Path(), false},
      {"SSL_CERT_DIR holding fewer", "", fewer.Path(), bundle, full.Path(), false},
      {"no directory", "", "", bundle, "", false},
      {"a directory that is not there", "", "", bundle, absent, false},
      {"no default file", "", "", "", full.Path(), false},
      {"a default file without certificates", "", "", empty, full.Path(), false},
      {"a default file that is not there", "", "", absent, full.Path(), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TrustStore store = ChooseTrustStore(c.envFile, c.envDir, c.defaultFile, c.defaultDir);
    EXPECT_EQ(c.directoryOnly, store.DirectoryOnly);
    // The environment's choices are passed on unchanged.
    EXPECT_EQ(c.envFile, store.CaFile);
    EXPECT_EQ(c.envDir, store.CaDir);
  }
}

TEST(TrustStoreTest, SearchesThePlacesInOrderWhenLibcurlHasNoStore) {
  testing::TempDir dir;
  const std::string bundle = dir.Write("ca-certificates.crt", pem(3));
  const std::string link = dir.Write("cert.pem", pem(3));
  const std::string empty = dir.Write("empty.crt", "");
  const std::string absent = dir.Path() + "/absent";
  testing::TempDir full, fewer, none;
  for (const char* name : {"00000001.0", "00000002.0", "00000003.0"}) full.Write(name, "");
  fewer.Write("00000001.0", "");
  none.Write("ca-certificates.crt", pem(3));  // a folder with no hashed links

  struct Case {
    const char* what;
    std::string first, second, directory;  // the places, in this order
    std::string envFile, defaultFile;
    std::string caFile, caDir;
    bool directoryOnly, noneFound;
  };
  const Case kCases[] = {
      {"OpenWrt's ca-bundle (a folder without links)", bundle, link, none.Path(), "", "", bundle,
       "", false, false},
      {"the bundle missing: its link", absent, link, absent, "", "", link, "", false, false},
      {"an empty bundle: the next file", empty, link, absent, "", "", link, "", false, false},
      {"OpenWrt's ca-certificates: the folder alone", absent, absent, full.Path(), "", "", "",
       full.Path(), false, false},
      {"Debian's: a folder holding as many, read alone", bundle, link, full.Path(), "", "", "",
       full.Path(), true, false},
      {"a folder holding fewer beside the bundle", bundle, link, fewer.Path(), "", "", bundle,
       fewer.Path(), false, false},
      {"nothing anywhere", absent, empty, none.Path(), "", "", "", "", false, true},
      {"SSL_CERT_FILE given: no search", absent, absent, absent, bundle, "", bundle, "", false,
       false},
      {"libcurl's own store: no search", absent, absent, absent, "", bundle, "", "", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TrustStorePlace places[] = {
        {c.first.c_str(), false}, {c.second.c_str(), false}, {c.directory.c_str(), true}};
    const TrustStore store = ChooseTrustStore(c.envFile, "", c.defaultFile, "", places);
    EXPECT_EQ(c.caFile, store.CaFile);
    EXPECT_EQ(c.caDir, store.CaDir);
    EXPECT_EQ(c.directoryOnly, store.DirectoryOnly);
    EXPECT_EQ(c.noneFound, store.NoneFound);
    EXPECT_EQ(c.noneFound, !MissingTrustStoreLine(store, places).empty());
  }
}

TEST(TrustStoreTest, NamesEveryPlaceTriedWhenNoneHoldsACertificate) {
  const TrustStorePlace places[] = {
      {"/nonexistent/a.crt", false}, {"/nonexistent/b.pem", false}, {"/nonexistent/c", true}};
  const TrustStore store = ChooseTrustStore("", "", "", "", places);
  ASSERT_TRUE(store.NoneFound);
  EXPECT_EQ(
      "norwik: no CA certificates in /nonexistent/a.crt, /nonexistent/b.pem or /nonexistent/c: "
      "every HTTPS exchange will fail; install them (on OpenWrt: opkg install ca-bundle) or name "
      "a file with SSL_CERT_FILE\n",
      MissingTrustStoreLine(store, places));
  // A build that searches nowhere never says it.
  EXPECT_EQ("", MissingTrustStoreLine(ChooseTrustStore("", "", "", "", {}), {}));
}

}  // namespace
}  // namespace norwik
