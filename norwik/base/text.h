// norwik/base/text.h
//
// Byte-level text helpers shared by the command line's usage text and the
// log: UTF-8 sequence lengths, the escaping of text that comes from
// outside (a provider's message, a record's value) before it enters a log
// line, and comparison without ASCII letter case. Pure functions.
#ifndef NORWIK_NORWIK_BASE_TEXT_H_
#define NORWIK_NORWIK_BASE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace norwik {

// The length of the valid UTF-8 sequence at the start of `s` (1 for ASCII),
// or 0 when it starts with an invalid, overlong, surrogate or truncated one.
size_t Utf8SequenceLength(std::string_view s);

// How many bytes of outside text a log line takes at most.
inline constexpr size_t kMaxLogText = 300;

// `text` made safe for one log line: C0 controls (line feeds included), DEL,
// C1 controls and bytes that are not valid UTF-8 become "\xNN" (C1 as
// "\u00NN"), and the result is cut, between characters, to at most `max`
// bytes with "…" after it.
std::string LogSafeText(std::string_view text, size_t max = kMaxLogText);

// Whether `a` and `b` are the same but for the letter case of ASCII letters,
// as DNS compares names.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// The value of the hex digit `c` (either letter case); -1 for another
// character.
int HexDigitValue(char c);

// A file's permission bits (`mode` & 07777) as four octal digits: "0644".
std::string OctalMode(unsigned mode);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_TEXT_H_
