// norwik/testing/fixtures.h
//
// Reply bodies shaped like the ones the DNSPod API sends, from the files in
// norwik/testing/fixtures/dnspod/.
#ifndef NORWIK_NORWIK_TESTING_FIXTURES_H_
#define NORWIK_NORWIK_TESTING_FIXTURES_H_

#include <fstream>
#include <sstream>
#include <string>

namespace norwik::testing {

// The content of fixture `name` ("record-list-ok.json", ...); "" if missing.
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(NORWIK_FIXTURE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FIXTURES_H_
