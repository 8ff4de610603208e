// norwik/base/secret.h
//
// Secrets: the texts that must never reach a log line, a reason or anything
// norwik starts (the API token, alone and as the "ID,TOKEN" pair). A provider
// client keeps one and passes every text from outside through it (a
// transport's or decoder's error, the provider's own message), since any of
// them may quote what was sent. Pure; safe on any thread once filled.
#ifndef NORWIK_NORWIK_BASE_SECRET_H_
#define NORWIK_NORWIK_BASE_SECRET_H_

#include <string>
#include <string_view>
#include <vector>

namespace norwik {

inline constexpr char kBlotted[] = "***";

class Secrets {
 public:
  // Adds a secret; an empty one is ignored.
  void Add(std::string secret);

  // `text` with every secret blotted out as kBlotted: written as it is, or
  // percent-encoded as a form or URL writes it (hex digits in either letter
  // case, a space as "+" or "%20"). Where secrets overlap, the longest wins.
  std::string Blot(std::string_view text) const;

 private:
  // Longest first, each with its encoded form.
  struct Entry {
    std::string raw;
    std::string encoded;
  };
  std::vector<Entry> secrets_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_SECRET_H_
