// Any bytes, read two ways:
//  - as key/value pairs (split at NUL bytes): decoding what EncodeForm makes
//    of them gives the pairs back, and the encoding holds only the characters
//    a form may;
//  - as an argument list (split at NUL bytes): the command-line parser ends in
//    a path or in a usage text, and a path is the default or comes from an
//    argument.
#include <cstdlib>
#include <string>
#include <vector>

#include "norwik/base/form.h"
#include "norwik/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.push_back(part);
      part.clear();
    } else {
      part += static_cast<char>(data[i]);
    }
  }
  parts.push_back(part);

  norwik::Form form;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) form.emplace(parts[i], parts[i + 1]);
  const std::string encoded = norwik::EncodeForm(form);
  if (encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                "-_.~+%=&") != std::string::npos) {
    std::abort();
  }
  auto [decoded, err] = norwik::DecodeForm(encoded);
  if (err.Failed() || decoded != form) std::abort();

  const std::string defaultPath = "/usr/local/bin/norwik.ini";
  norwik::CommandLine cmd = norwik::ParseCommandLine(parts, defaultPath);
  if (!cmd.Usage.empty()) {
    if (cmd.Usage.find("Usage of ") == std::string::npos) std::abort();
    return 0;
  }
  if (cmd.Path == defaultPath) return 0;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& a = parts[i];
    if (a == cmd.Path) return 0;
    if (size_t eq = a.find('='); eq != std::string::npos && a.substr(eq + 1) == cmd.Path) return 0;
  }
  std::abort();
}
