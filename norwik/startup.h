// norwik/startup.h
//
// Start-up: the banner and the command line. The parser is a pure function of
// the argument list so that every rule of the command line is a unit test; the
// process-level behaviour (what goes to which stream, the exit status) is in
// app.cc.
#ifndef NORWIK_NORWIK_STARTUP_H_
#define NORWIK_NORWIK_STARTUP_H_

#include <string>
#include <string_view>
#include <vector>

namespace norwik {

inline constexpr char kConfigFileName[] = "norwik.ini";

// The five banner lines, each ending in a line feed.
std::string BannerText();

// Writes the banner to standard output at once, unbuffered, whatever standard
// output is (a terminal, a pipe, a file or a journal).
void Welcome();

// What the command line asks for.
struct CommandLine {
  // The configuration path: the value of the last -c, else the default.
  std::string Path;
  // When non-empty, start-up ends with exit status 2 after writing this text
  // (an error message line, if any, and the usage text) to standard error.
  std::string Usage;
};

// Reads `args` (the program name first; an empty list, or an empty program
// name, is taken as a program named "norwik"). The only option is -c PATH, -c=PATH or
// --c[=]PATH; parsing stops at the first plain word, a lone "-" or after "--".
// Errors: "bad flag syntax: ARG", "flag provided but not defined: -NAME",
// "flag needs an argument: -c"; -h and -help ask for the usage text alone.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& defaultPath);

// `text` in double quotes, with '"' and '\' escaped by a backslash, control
// characters and bytes that are not valid UTF-8 as backslash escapes.
std::string QuoteText(std::string_view text);

}  // namespace norwik

#endif  // NORWIK_NORWIK_STARTUP_H_
