#include "norwik/base/language.h"

#include <algorithm>

#include "norwik/base/environment.h"
#include "norwik/base/log.h"

namespace norwik {
namespace {

bool isChinese(std::string_view name) { return name.starts_with("zh"); }

bool isPlainC(std::string_view name) {
  return name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("POSIX.");
}

}  // namespace

Language LanguageFromEnvironment() {
  // The locale of messages: what LANGUAGE is weighed against.
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = GetenvOrEmpty(name);
    if (!locale.empty()) break;
  }
  // gettext leaves LANGUAGE aside for the C locale, which an unset one is.
  if (locale.empty() || isPlainC(locale)) return Language::kEnglish;
  const std::string languages = GetenvOrEmpty("LANGUAGE");
  const std::string first = languages.substr(0, languages.find(':'));
  return isChinese(first.empty() ? locale : first) ? Language::kChinese : Language::kEnglish;
}

std::string Say(Language language, std::span<const Translation> table, std::string_view english,
                std::initializer_list<std::string_view> args) {
  std::string_view format = english;
  if (language == Language::kChinese) {
    const auto row = std::find_if(table.begin(), table.end(),
                                   [&](const Translation& t) { return t.English == english; });
    if (row != table.end()) format = row->Chinese;
  }
  return FormatMessage(format, args);
}

}  // namespace norwik
