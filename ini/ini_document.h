// ini/ini_document.h
//
// IniDocument: one INI text in memory: sections of key/value lines, lookups by
// section and key, section names and keys in first-appearance order (optionally
// filtered by an RE2 pattern), and rendering back to INI text. Knows nothing of
// the updater. Malformed lines are never errors: they are skipped.
//
// Thread safety: loading mutates; once loaded, const members may run on many
// threads at once.
#ifndef NORWIK_INI_INI_DOCUMENT_H_
#define NORWIK_INI_INI_DOCUMENT_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ini/ini_error.h"

namespace ini {

class IniDocument {
 public:
  // `commonField` names the section that holds the key/value lines standing
  // before any section header.
  explicit IniDocument(std::string commonField);

  // The largest file LoadFile reads.
  static constexpr size_t kMaxFileBytes = 1024 * 1024;

  // Reads the whole file at `path` and parses it. Only a regular file (links
  // followed) of at most `maxBytes` is read; it is opened without blocking, so
  // a FIFO or a device never holds the caller. A failure comes back as the
  // system's error text ("open PATH: No such file or directory", ...), or
  // "PATH: not a regular file" or "PATH: larger than N bytes", and leaves the
  // document as it was.
  Error LoadFile(const std::string& path, size_t maxBytes = kMaxFileBytes);

  // Parses `text` as if it were a file's content.
  void LoadText(std::string_view text);

  // The value of `key` in section `name` ("" means the common section); "" when
  // the section or the key is absent.
  std::string GetString(std::string_view name, std::string_view key) const;

  // Section names in order of first appearance, the common section first. With
  // a non-empty `pattern` (RE2 syntax, unanchored search) only the names it
  // matches; a pattern that does not compile matches nothing.
  std::vector<std::string> GetNames(std::string_view pattern) const;

  // Keys of section `name` ("" means the common section) in order of first
  // appearance, filtered by `pattern` as in GetNames. Empty for a missing
  // section or one without keys.
  std::vector<std::string> GetNameKeys(std::string_view name, std::string_view pattern) const;

  // A key written again in a section that already had it: its later values
  // are ignored (the first one stands).
  struct Repeat {
    std::string section;  // the section's name (commonField for the common one)
    std::string key;
    bool operator==(const Repeat&) const = default;
  };
  // Each repeated key once, in order of its first repetition.
  const std::vector<Repeat>& GetRepeats() const { return repeatList; }

  // The document as INI text: the common section first without a header, then
  // each section under "[name]" preceded by an empty line, one "key = value"
  // line per key; values that would not survive a re-parse are quoted. No line
  // feed after the last line.
  std::string String() const;

  // The loaded content, trimmed of white space at both ends.
  const std::string& Data() const { return data; }
  // The loaded content as it was given (its lines numbered as the file's).
  const std::string& Text() const { return text; }

 private:
  using Section = std::map<std::string, std::string, std::less<>>;

  void parse();
  std::string_view sectionName(std::string_view name) const;

  std::string text;
  std::string data;
  std::map<std::string, Section, std::less<>> dataMap;
  std::vector<std::string> nameList;
  std::map<std::string, std::vector<std::string>, std::less<>> dataKeyList;
  std::vector<Repeat> repeatList;
  std::string commonField;
};

}  // namespace ini

#endif  // NORWIK_INI_INI_DOCUMENT_H_
