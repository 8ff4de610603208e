/*
 * Parses INI text into sections that keep their order, and writes them back as text. LoadFile
 * reads a file in full and hands it to LoadText, which stores the text as given plus a trimmed
 * copy; parse then rebuilds the section maps, name and key lists and repeats from that copy.
 * Lookups route the section name through sectionName, so an empty name reaches the common section.
 * String is built on those same lookups and quotes values with parse's trimming and unquoting in
 * mind.
 */
#include "ini/ini_document.h"

#include <re2/re2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "ini/unicode_space.h"

namespace ini {
namespace {

// Lines shorter than this after trimming carry nothing and are skipped.
constexpr size_t kMinLineLength = 3;

bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// The size test keeps a lone quote from counting as both ends of a pair: the value " stays as it
// is.
bool isQuoted(std::string_view v) {
  return v.size() >= 2 && isQuote(v.front()) && v.front() == v.back();
}

// RE2's "\s": the ASCII white space that a bare value would lose on re-parse.
bool isRe2Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Keeps the names that `pattern` matches; a pattern that does not compile
// matches nothing. Compiled anew on every call, quietly.
std::vector<std::string> filter(const std::vector<std::string>& names, std::string_view pattern) {
  // String relies on this shortcut: an empty pattern lists everything without compiling an
  // expression.
  if (pattern.empty()) return names;
  RE2::Options options;
  options.set_log_errors(false);
  RE2 re(pattern, options);
  std::vector<std::string> out;
  if (!re.ok()) return out;
  for (const std::string& n : names) {
    if (RE2::PartialMatch(n, re)) out.push_back(n);
  }
  return out;
}

}  // namespace

// Parsing the still empty data creates the common section, so GetNames("") returns its name even
// before a load.
IniDocument::IniDocument(std::string common) : commonField(std::move(common)) {
  parse();
}

Error IniDocument::LoadFile(const std::string& path, size_t maxBytes) {
  auto sysError = [&](const char* op) {
    // Saved first, because building the message below may itself change errno.
    const int errnum = errno;
    return Error::System(std::string(op) + " " + path + ": " +
                             std::error_code(errnum, std::generic_category()).message(),
                         errnum);
  };
  const Error tooLarge =
      Error::Failure(path + ": larger than " + std::to_string(maxBytes) + " bytes");
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sysError("open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The error is built before close, which could overwrite errno.
    Error err = sysError("stat");
    ::close(fd);
    return err;
  }
  // The check uses the open descriptor, not the path, so it concerns the very file that is read
  // below even if the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::Failure(path + ": not a regular file");
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return tooLarge;
  }
  std::string content;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error err = sysError("read");
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return tooLarge;
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Reached after a complete read, so the earlier returns leave the document untouched.
  LoadText(content);
  return Error();
}

void IniDocument::LoadText(std::string_view loaded) {
  // The argument is copied before any member changes, so it may be a view into this document's own
  // text.
  text = std::string(loaded);
  data = std::string(TrimSpace(text));
  parse();
}

// Builds everything in locals and moves it into the members at the end; a new load replaces the
// old content and never merges with it.
void IniDocument::parse() {
  std::map<std::string, Section, std::less<>> sections;
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>, std::less<>> keys;
  std::vector<Repeat> repeats;

  std::string current = commonField;
  // Registered up front, so it comes first in the name list and a later header with the same name
  // reopens it without a second entry.
  sections[current];
  names.push_back(current);

  std::string_view rest = data;
  while (true) {
    size_t lf = rest.find('\n');
    std::string_view line = TrimSpace(rest.substr(0, lf));
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);

    if (line.size() >= kMinLineLength && line.front() != '#' && line.front() != ';') {
      if (line.front() == '[' && line.back() == ']') {
        std::string_view name = TrimSpace(line.substr(1, line.size() - 2));
        if (!name.empty()) {
          current = std::string(name);
          // A header seen before makes that section current again, and its new keys join the old
          // ones.
          if (sections.try_emplace(current).second) names.push_back(current);
        }
      } else {
        size_t sep = line.find('=');
        // The space counts when there is no '=': "two words = v" has the key "two words", while
        // "key value" splits at the space.
        if (sep == std::string_view::npos) sep = line.find(' ');
        if (sep != std::string_view::npos) {
          std::string_view key = TrimSpace(line.substr(0, sep));
          std::string_view value = TrimSpace(line.substr(sep + 1));
          // Unquoting comes after trimming, so spaces inside the quotes survive; one pair goes,
          // and ""v"" becomes "v".
          if (isQuoted(value)) value = value.substr(1, value.size() - 2);
          Section& section = sections[current];
          if (!key.empty()) {
            // emplace leaves an existing value alone: after k=1, the line k=2 changes nothing and
            // k is recorded as a repeat.
            if (section.emplace(key, value).second) {
              keys[current].emplace_back(key);
            } else if (Repeat r{current, std::string(key)};
                       std::find(repeats.begin(), repeats.end(), r) == repeats.end()) {
              repeats.push_back(std::move(r));
            }
          }
        }
      }
    }
    if (lf == std::string_view::npos) break;
  }

  dataMap = std::move(sections);
  nameList = std::move(names);
  dataKeyList = std::move(keys);
  repeatList = std::move(repeats);
}

// The result views either commonField or the argument, so it must not outlive them.
std::string_view IniDocument::sectionName(std::string_view name) const {
  return name.empty() ? std::string_view(commonField) : name;
}

std::string IniDocument::GetString(std::string_view name, std::string_view key) const {
  auto section = dataMap.find(sectionName(name));
  if (section == dataMap.end()) return {};
  auto value = section->second.find(key);
  return value == section->second.end() ? std::string() : value->second;
}

std::vector<std::string> IniDocument::GetNames(std::string_view pattern) const {
  return filter(nameList, pattern);
}

std::vector<std::string> IniDocument::GetNameKeys(std::string_view name,
                                                  std::string_view pattern) const {
  // A section gets an entry here with its first key, so a section without keys and an unknown one
  // both end in the empty result.
  auto keys = dataKeyList.find(sectionName(name));
  if (keys == dataKeyList.end()) return {};
  return filter(keys->second, pattern);
}

std::string IniDocument::String() const {
  std::string out;
  bool first = true;
  auto addLine = [&](std::string_view line) {
    if (!first) out += '\n';
    out += line;
    first = false;
  };
  for (const std::string& name : GetNames("")) {
    // The extra line feed gives the empty line between sections; it is left out when the header
    // opens the output.
    if (name != commonField) addLine(first ? "[" + name + "]" : "\n[" + name + "]");
    for (const std::string& key : GetNameKeys(name, "")) {
      std::string value = GetString(name, key);
      std::string line = key + " = ";
      if (!value.empty() && (isRe2Space(value.front()) || isRe2Space(value.back()))) {
        line += '"' + value + '"';
      } else if (isQuoted(value)) {
        // The wrapping quote differs from the value's own: "x" is put in backticks, 'x' in double
        // quotes.
        char wrap = value.front() == '"' ? '`' : '"';
        line += wrap + value + wrap;
      } else {
        line += value;
      }
      addLine(line);
    }
  }
  return out;
}

}  // namespace ini
