// ini/unicode_space.h
//
// Trimming of Unicode white space from UTF-8 text. White space is the Unicode
// White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. U+FEFF (the
// byte-order mark) is not white space, and a byte that does not start a valid
// UTF-8 sequence is one character that is not white space, so trimming stops
// at it. Pure functions; safe on any thread.
#ifndef NORWIK_INI_UNICODE_SPACE_H_
#define NORWIK_INI_UNICODE_SPACE_H_

#include <string_view>

namespace ini {

// Length in bytes of the white-space character that `text` begins with, or 0.
size_t LeadingSpaceLength(std::string_view text);

// Length in bytes of the white-space character that `text` ends with, or 0.
size_t TrailingSpaceLength(std::string_view text);

// `text` without the white space at both of its ends; a view into `text`.
std::string_view TrimSpace(std::string_view text);

}  // namespace ini

#endif  // NORWIK_INI_UNICODE_SPACE_H_
