#include "norwik/base/form.h"

#include "norwik/base/text.h"

namespace norwik {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string* out, std::string_view text) {
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      *out += static_cast<char>(c);
    } else if (c == ' ') {
      *out += '+';
    } else {
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 0xF];
    }
  }
}

}  // namespace

std::string EscapeFormText(std::string_view text) {
  std::string out;
  appendEscaped(&out, text);
  return out;
}

namespace {

Result<std::string> unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      bool complete = i + 2 < text.size();
      int hi = complete ? HexDigitValue(text[i + 1]) : -1;
      int lo = complete ? HexDigitValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return {{}, Error::Failure("bad escape in form: " + std::string(text))};
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return {out, Error()};
}

}  // namespace

std::string EncodeForm(const Form& form) {
  std::string out;
  for (const auto& [key, value] : form) {
    if (!out.empty()) out += '&';
    appendEscaped(&out, key);
    out += '=';
    appendEscaped(&out, value);
  }
  return out;
}

Result<Form> DecodeForm(std::string_view body) {
  Form form;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto [key, keyErr] = unescape(pair.substr(0, eq));
    if (keyErr.Failed()) return {{}, keyErr};
    auto [value, valueErr] =
        unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (valueErr.Failed()) return {{}, valueErr};
    form.emplace(std::move(key), std::move(value));
  }
  return {form, Error()};
}

}  // namespace norwik
