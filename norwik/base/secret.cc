#include "norwik/base/secret.h"

#include <algorithm>

#include "norwik/base/form.h"

namespace norwik {
namespace {

char foldHex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the text at the start of `text` that is `encoded` (as
// EscapeFormText writes it) in any of its spellings, or 0.
size_t matchEncoded(std::string_view text, std::string_view encoded) {
  size_t t = 0;
  for (size_t p = 0; p < encoded.size(); ++p) {
    if (t >= text.size()) return 0;
    if (encoded[p] == '%') {  // EscapeFormText writes two hex digits after it
      if (t + 2 >= text.size() || text[t] != '%' || foldHex(text[t + 1]) != encoded[p + 1] ||
          foldHex(text[t + 2]) != encoded[p + 2]) {
        return 0;
      }
      t += 3;
      p += 2;
    } else if (encoded[p] == '+') {
      if (text[t] == '+') {
        t += 1;
      } else if (text.substr(t, 3) == "%20") {
        t += 3;
      } else {
        return 0;
      }
    } else {
      if (text[t] != encoded[p]) return 0;
      t += 1;
    }
  }
  return t;
}

}  // namespace

void Secrets::Add(std::string secret) {
  if (secret.empty()) return;
  std::string encoded = EscapeFormText(secret);
  secrets_.push_back({std::move(secret), std::move(encoded)});
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const Entry& a, const Entry& b) { return a.raw.size() > b.raw.size(); });
}

std::string Secrets::Blot(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    size_t matched = 0;
    for (const Entry& s : secrets_) {
      if (rest.starts_with(s.raw)) {
        matched = s.raw.size();
      } else {
        matched = matchEncoded(rest, s.encoded);
      }
      if (matched > 0) break;
    }
    if (matched > 0) {
      out += kBlotted;
      at += matched;
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace norwik
