// norwik/base/language.h
//
// The language that start-up's messages to people are written in, chosen
// as gettext chooses one, from the environment alone: nothing here needs a
// locale to be installed (a container or a router has only C and POSIX).
// And the lookup of a message's text in a module's table of translations.
// Pure but for reading the environment; safe on any thread.
#ifndef NORWIK_NORWIK_BASE_LANGUAGE_H_
#define NORWIK_NORWIK_BASE_LANGUAGE_H_

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace norwik {

enum class Language { kEnglish, kChinese };

// Chinese when the messages' locale names "zh…": LANGUAGE (its first
// member), then LC_ALL, LC_MESSAGES and LANG, the first that is set and not
// empty; LANGUAGE counts only where the locale is not "C" or "POSIX", as
// gettext has it (LC_ALL=C means English). English otherwise.
Language LanguageFromEnvironment();

// One message in both languages: `English` with "%s" for each value, and
// its Chinese form with the same "%s" in the same order.
struct Translation {
  std::string_view English;
  std::string_view Chinese;
};

// `english` with its "%s" filled from `args` (FormatMessage), in
// `language`: from `table`'s row for `english` when Chinese, and as it is
// when there is no row.
std::string Say(Language language, std::span<const Translation> table, std::string_view english,
                std::initializer_list<std::string_view> args = {});

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_LANGUAGE_H_
