#include "norwik/startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "norwik/base/text.h"

namespace norwik {
namespace {

constexpr char kRule[] = "----------------------------------------";
constexpr char kGreeting[] = "Welcome to norwik " NORWIK_VERSION ", a dynamic-DNS updater";
constexpr char kChatLabel[] = "QQ群：";
constexpr char kMailLabel[] = "电子邮箱：";
// Where a build names no QQ group. (Its e-mail address is always there:
// the build takes the builder's when none is given.)
constexpr char kNone[] = "无";

std::string orNone(const char* setting) { return *setting ? setting : kNone; }

constexpr char kProgramName[] = "norwik";
constexpr char kOptionName[] = "c";

constexpr char kBadSyntax[] = "bad flag syntax: ";
constexpr char kNotDefined[] = "flag provided but not defined: -";
constexpr char kNeedsArgument[] = "flag needs an argument: -";

std::string usageText(const std::string& program, const std::string& defaultPath) {
  return "Usage of " + program + ":\n  -" + kOptionName + " string\n    \t (default " +
         QuoteText(defaultPath) + ")\n";
}

}  // namespace

std::string BannerText() {
  const std::string homepage = NORWIK_HOMEPAGE;
  std::string out;
  for (const std::string& line :
       {kGreeting + (homepage.empty() ? "" : ": " + homepage), std::string(kRule),
        kChatLabel + orNone(NORWIK_CHAT), kMailLabel + std::string(NORWIK_EMAIL), std::string(kRule)}) {
    out += line;
    out += '\n';
  }
  return out;
}

void Welcome() {
  std::string text = BannerText();
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to write the banner: nothing else to do about it
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

std::string QuoteText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  auto hexByte = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.front());
    size_t len = Utf8SequenceLength(text);
    if (len == 0) {
      hexByte(c);
      text.remove_prefix(1);
      continue;
    }
    if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
      // C1 control characters U+0080..U+009F.
      out += "\\u00";
      out += kHex[static_cast<unsigned char>(text[1]) >> 4];
      out += kHex[static_cast<unsigned char>(text[1]) & 0xF];
    } else if (len > 1) {
      out.append(text.substr(0, len));
    } else {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            hexByte(c);
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& defaultPath) {
  // With no program name at all (or the empty one that some kernels put in its
  // place) the usage text names the program by its own name.
  const std::string program = args.empty() || args.front().empty() ? kProgramName : args.front();
  CommandLine result{defaultPath, ""};
  auto fail = [&](const std::string& message) {
    result.Usage = (message.empty() ? "" : message + "\n") + usageText(program, defaultPath);
    return result;
  };

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // a plain word or a lone "-"
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail(kBadSyntax + arg);

    std::string value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    if (name != kOptionName) {
      if (name == "h" || name == "help") return fail("");
      return fail(kNotDefined + name);
    }
    if (!hasValue) {
      if (i + 1 == args.size()) return fail(kNeedsArgument + name);
      value = args[++i];
    }
    result.Path = value;
  }
  return result;
}

}  // namespace norwik
