// ini/testing/ini_dump.h
//
// For tests: everything a document holds as one comparable value, its
// sections in order, each with its keys in order and their values.
#ifndef NORWIK_INI_TESTING_INI_DUMP_H_
#define NORWIK_INI_TESTING_INI_DUMP_H_

#include <string>
#include <utility>
#include <vector>

#include "ini/ini_document.h"

namespace ini::testing {

using Dump = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

inline Dump DumpOf(const IniDocument& doc) {
  Dump out;
  for (const std::string& name : doc.GetNames("")) {
    auto& section = out.emplace_back(name, std::vector<std::pair<std::string, std::string>>{});
    for (const std::string& key : doc.GetNameKeys(name, "")) {
      section.second.emplace_back(key, doc.GetString(name, key));
    }
  }
  return out;
}

}  // namespace ini::testing

#endif  // NORWIK_INI_TESTING_INI_DUMP_H_
