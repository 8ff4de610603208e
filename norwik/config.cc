#include "norwik/config.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "ini/ini_document.h"
#include "ini/unicode_space.h"
#include "norwik/base/environment.h"
#include "norwik/base/text.h"
#include "norwik/os/iface.h"
#include "norwik/os/trusted_program.h"

namespace norwik {
namespace {

constexpr char kCommonField[] = "BuiltCommon";
constexpr char kCommonSection[] = "common";
constexpr char kDomainSectionPattern[] = "^domain<.+>$";
constexpr char kPushSectionPattern[] = "^push<.+>$";
constexpr char kHttpsScheme[] = "https://";

std::optional<bool> parseBool(const std::string& text) {
  for (const char* yes : {"true", "1", "yes", "on"}) {
    if (strcasecmp(text.c_str(), yes) == 0) return true;
  }
  for (const char* no : {"false", "0", "no", "off"}) {
    if (strcasecmp(text.c_str(), no) == 0) return false;
  }
  return std::nullopt;
}

// The members of a comma-separated list, trimmed; nothing when one is empty.
std::optional<std::vector<std::string>> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    std::string member(ini::TrimSpace(std::string_view(text).substr(
        from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (member.empty()) return std::nullopt;
    out.push_back(std::move(member));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

bool Config::HasHosts() const {
  return std::any_of(DomainList.begin(), DomainList.end(),
                     [](const DomainConfig& e) { return e.Host.has_value(); });
}

bool Config::HostsOnlyIpv6() const {
  if (Ip6PrefixInterface.empty()) return false;
  return std::all_of(DomainList.begin(), DomainList.end(), [](const DomainConfig& e) {
    return e.Family() != IpFamily::kIpv6 || e.Host.has_value();
  });
}

bool Config::HasFamily(IpFamily family) const {
  for (const DomainConfig& entry : DomainList) {
    if (entry.Family() == family) return true;
  }
  return false;
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kDoesNotExist[] = "does not exist";
constexpr char kApexHint[] = "; the zone's apex itself is prefix = @";

// The keys each kind of section takes.
constexpr const char* kCommonKeys[] = {
    "id",           "token",         "api_url", "ip_url",         "ip6_url",
    "ip_interface", "ip6_interface", "verbose", "recheck_minutes", "on_change",
    "address_events", "secret_id", "secret_key", "api3_url", "create_missing",
    "ip6_prefix_interface", "unchanged_log"};
constexpr const char* kDomainKeys[] = {"domain", "prefix", "type", "ip6_host"};
constexpr const char* kPushKeys[] = {"type", "url", "secret", "chat_id", "events"};
// The push channels' types, in PushChannelConfig::Type's order.
constexpr const char* kPushTypes[] = {"wecom", "dingtalk", "feishu", "serverchan",
                                      "bark",  "ntfy",     "telegram", "webhook"};
// The keys of [common] whose values are secrets.
constexpr const char* kSecretKeys[] = {"token", "secret_key"};

template <size_t N>
bool known(const char* const (&keys)[N], const std::string& key) {
  return std::find_if(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; }) !=
         std::end(keys);
}

// The full-width characters that an input method writes for "=" and ":".
constexpr const char* kFullWidthSeparators[] = {"＝", "："};

// What a note shows of `key`: its part before any white space or full-width
// "＝"/"：", since what follows it may be a value (a push channel's url, with
// its key); "…" marks the cut.
std::string shownKey(std::string_view key) {
  size_t end = key.size();
  for (const char* wide : kFullWidthSeparators) end = std::min(end, key.find(wide));
  for (size_t at = 0; at < end; ++at) {
    if (ini::LeadingSpaceLength(key.substr(at)) > 0) end = at;
  }
  return LogSafeText(key.substr(0, end)) + (end < key.size() ? "…" : "");
}

// The file's lines as they stand, for notes that name a line by its number.
std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(std::move(line));
  return out;
}

// The number (from 1) of the first line of `lines` that is not valid UTF-8,
// comment lines aside, which may hold any bytes; 0 when there is none.
size_t firstLineNotUtf8(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = ini::TrimSpace(lines[i]);
    if (!text.empty() && (text.front() == '#' || text.front() == ';')) continue;
    for (std::string_view rest = text; !rest.empty();) {
      const size_t len = Utf8SequenceLength(rest);
      if (len == 0) return i + 1;
      rest.remove_prefix(len);
    }
  }
  return 0;
}

// Why a file that could not be loaded gives nothing to do.
std::string unreadable(const std::string& path, const std::string& loadError) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return kDoesNotExist;
  } else if (S_ISDIR(st.st_mode)) {
    return "is a directory, not a file";
  }
  // LoadFile's text is "open PATH: REASON" or "PATH: WHAT".
  const std::string afterPath = path + ": ";
  const size_t at = loadError.find(afterPath);
  const std::string what =
      at == std::string::npos ? loadError : loadError.substr(at + afterPath.size());
  if (loadError.starts_with(afterPath)) return what;  // not a regular file, too large
  return "cannot be read: " + what;
}

// What a domain section lacks: "no domain", "no prefix", or "".
std::string lacking(const DomainConfig& entry) {
  if (entry.Domain.empty() && entry.Prefix.empty()) return "no domain or prefix";
  if (entry.Domain.empty()) return "no domain";
  if (entry.Prefix.empty()) return "no prefix";
  return "";
}

// The number of single-byte edits between `a` and `b`, counted up to 3.
size_t editDistance(std::string_view a, std::string_view b) {
  if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return 3;
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return std::min<size_t>(row[b.size()], 3);
}

// `lack` of section `name` said with what may help: the nearest unknown key
// to the one that is missing, and, where the prefix is missing, how the
// zone's apex is written (what an empty prefix most often meant).
std::string lackWithHints(const ini::IniDocument& doc, const std::string& name,
                          const std::string& lack);

// " (is "tokne" meant?)" when section `name` has an unknown key within two
// edits of `wanted` (the nearest, the first of equals); "" otherwise.
template <size_t N>
std::string meant(const ini::IniDocument& doc, const std::string& name,
                  const char* const (&keys)[N], std::string_view wanted) {
  std::string best;
  size_t bestDistance = 3;
  for (const std::string& key : doc.GetNameKeys(name, "")) {
    if (known(keys, key)) continue;
    if (const size_t d = editDistance(key, wanted); d < bestDistance) {
      best = key;
      bestDistance = d;
    }
  }
  return best.empty() ? "" : " (is \"" + best + "\" meant?)";
}

std::string lackWithHints(const ini::IniDocument& doc, const std::string& name,
                          const std::string& lack) {
  if (lack == "no domain") return lack + meant(doc, name, kDomainKeys, "domain");
  std::string nearest = meant(doc, name, kDomainKeys, "prefix");
  if (nearest.empty() && lack != "no prefix") nearest = meant(doc, name, kDomainKeys, "domain");
  return lack + nearest + kApexHint;
}

// Why a document that loaded gives nothing to do; "" when it gives something.
std::string whyNothing(const ini::IniDocument& doc, const Config& config,
                       const std::string& firstIncomplete, const std::string& itsLack) {
  const std::vector<std::string> names = doc.GetNames("");
  if (std::find(names.begin(), names.end(), kCommonSection) == names.end()) {
    if (doc.Data().starts_with(kByteOrderMark)) {
      return "no [common] section: the file starts with a byte-order mark, which hides its "
             "first line; save it without one (as UTF-8 without BOM)";
    }
    for (const std::string& name : names) {
      if (strcasecmp(name.c_str(), kCommonSection) == 0) {
        return "no [common] section: [" + name + "] is not it, section names are case-sensitive";
      }
    }
    return "no [common] section";
  }
  if (!config.HasCredential()) {
    const bool id = !doc.GetString(kCommonSection, "id").empty();
    const bool token = !doc.GetString(kCommonSection, "token").empty();
    const bool secretId = !doc.GetString(kCommonSection, "secret_id").empty();
    const bool secretKey = !doc.GetString(kCommonSection, "secret_key").empty();
    auto hint = [&](std::string_view wanted) {
      return meant(doc, kCommonSection, kCommonKeys, wanted);
    };
    // Half of the API 3.0 pair, and nothing of the other: say what it lacks.
    if ((secretId || secretKey) && !id && !token) {
      const char* lacks = secretId ? "secret_key" : "secret_id";
      return std::string("no ") + lacks + " in [common]" + hint(lacks);
    }
    if (id) return "no token in [common]" + hint("token");
    if (token) {
      // DNSPod shows the pair as "ID,TOKEN".
      if (doc.GetString(kCommonSection, "token").find(',') != std::string::npos) {
        return "no id in [common]: DNSPod's \"ID,TOKEN\" goes into two keys, id = ID and "
               "token = TOKEN";
      }
      return "no id in [common]" + hint("id");
    }
    std::string either = hint("token");
    if (either.empty()) either = hint("id");
    return "no id or token in [common]" + either;
  }
  if (config.DomainList.empty()) {
    if (firstIncomplete.empty()) return "no [domain<NAME>] section with a domain and a prefix";
    return "no complete [domain<NAME>] section: [" + firstIncomplete + "] has " +
           lackWithHints(doc, firstIncomplete, itsLack);
  }
  return "";
}

// One reading of a loaded file into `config`, a concern at a time.
struct Loader {
  const ini::IniDocument& doc;
  Config& config;
  std::string path;
  std::string here;  // "norwik: PATH: ", the start of every line about the file
  // The first domain section that lacks a key, and what it lacks.
  std::string firstIncomplete;
  std::string itsLack;

  // Notes the first setting that can't be used.
  void invalid(const std::string& key, const std::string& value, const std::string& why) {
    if (!config.Invalid.Failed()) {
      config.Invalid = Error::Failure(path + ": " + key + " = \"" + value + "\": " + why);
    }
  }

  // The credential of [common], with its API's URL.
  void readCredential() {
    std::string id = doc.GetString(kCommonSection, "id");
    std::string token = doc.GetString(kCommonSection, "token");
    std::string secretId = doc.GetString(kCommonSection, "secret_id");
    std::string secretKey = doc.GetString(kCommonSection, "secret_key");
    const bool hasToken = !id.empty() && !token.empty();
    const bool hasPair = !secretId.empty() && !secretKey.empty();
    if (hasToken && hasPair && !config.Invalid.Failed()) {
      // Never the values: both are secrets.
      config.Invalid = Error::Failure(path +
                                      ": [common] has both id + token and secret_id + "
                                      "secret_key: keep the one pair for the API to use");
    }
    // Both APIs' URLs are checked; the credential's is the one kept.
    std::string apiUrl = kDefaultApiUrl;
    std::string api3Url = kDefaultApi3Url;
    for (auto [key, url] : {std::pair{"api_url", &apiUrl}, {"api3_url", &api3Url}}) {
      if (std::string given = doc.GetString(kCommonSection, key); !given.empty()) {
        if (strncasecmp(given.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0) {
          invalid(key, given, "the API takes the token, so it must be an https:// URL");
        }
        if (given.ends_with('/')) given.pop_back();
        *url = given;
      }
    }
    Credential& login = config.Login;
    if (hasPair) {
      login.What = Credential::kKeyPair;
      login.SecretId = std::move(secretId);
      login.SecretKey = std::move(secretKey);
      login.ApiUrl = std::move(api3Url);
    } else if (hasToken) {
      login.What = Credential::kLoginToken;
      login.LoginToken = id + "," + token;
      login.ApiUrl = std::move(apiUrl);
    }
  }

  // The settings of [common].
  void readCommon() {
    readCredential();
    for (auto [key, urls] : {std::pair{"ip_url", &config.IpUrls}, {"ip6_url", &config.Ip6Urls}}) {
      const std::string text = doc.GetString(kCommonSection, key);
      if (text.empty()) continue;
      if (std::optional<std::vector<std::string>> list = splitList(text)) {
        *urls = std::move(*list);
      } else {
        invalid(key, text, "a URL of the comma-separated list is empty");
      }
    }
    for (auto [key, name] : {std::pair{"ip_interface", &config.IpInterface},
                             {"ip6_interface", &config.Ip6Interface},
                             {"ip6_prefix_interface", &config.Ip6PrefixInterface}}) {
      *name = doc.GetString(kCommonSection, key);
      if (!name->empty() && !ValidInterfaceName(*name)) {
        invalid(key, *name, "an interface name is 1 to 15 bytes without \"/\" or white space");
      }
    }

    for (auto [key, flag] : {std::pair{"verbose", &config.Verbose},
                             {"address_events", &config.AddressEvents},
                             {"create_missing", &config.CreateMissing}}) {
      if (std::string text = doc.GetString(kCommonSection, key); !text.empty()) {
        std::optional<bool> on = parseBool(text);
        if (!on) invalid(key, text, "must be true or false");
        *flag = on.value_or(false);
      }
    }
    if (std::string quiet = doc.GetString(kCommonSection, "unchanged_log"); !quiet.empty()) {
      if (strcasecmp(quiet.c_str(), "always") == 0) {
        config.Unchanged = Config::UnchangedLog::kAlways;
      } else if (strcasecmp(quiet.c_str(), "hourly") == 0) {
        config.Unchanged = Config::UnchangedLog::kHourly;
      } else if (strcasecmp(quiet.c_str(), "never") == 0) {
        config.Unchanged = Config::UnchangedLog::kNever;
      } else {
        invalid("unchanged_log", quiet, "must be always, hourly or never");
      }
    }
    if (std::string recheck = doc.GetString(kCommonSection, "recheck_minutes"); !recheck.empty()) {
      int minutes = -1;
      auto [end, ec] = std::from_chars(recheck.data(), recheck.data() + recheck.size(), minutes);
      if (ec != std::errc() || end != recheck.data() + recheck.size() || minutes < 0 ||
          minutes > kMaxRecheckMinutes) {
        invalid("recheck_minutes", recheck, "must be a whole number of minutes from 0 to 10080");
      } else {
        config.RecheckMinutes = minutes;
      }
    }
  }

  // [common] on_change: a program, checked now rather than at the first change.
  void readHook() {
    const std::string program = doc.GetString(kCommonSection, "on_change");
    if (program.empty()) return;
    if (program[0] != '/') {
      invalid("on_change", program, "must be the absolute path of a program");
    } else if (Result<std::string> trusted = CheckTrustedProgram(program); trusted.Err.Failed()) {
      invalid("on_change", program, trusted.Err.Text());
    } else {
      config.OnChange = program;
    }
  }

  // A secret in a file that others may read. systemd's credentials folder
  // is left alone: that copy is systemd's to make.
  void checkSecretExposure(const std::vector<std::string>& pushSections) {
    bool secret = false;
    for (const char* key : kSecretKeys) {
      secret = secret || !doc.GetString(kCommonSection, key).empty();
    }
    for (const std::string& name : pushSections) {
      for (const char* key : {"url", "secret"}) secret = secret || !doc.GetString(name, key).empty();
    }
    if (!secret) return;
    const std::string credentials = GetenvOrEmpty("CREDENTIALS_DIRECTORY");
    if (!credentials.empty() && path.starts_with(credentials + "/")) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
    config.Warnings.push_back(here + "readable by others (mode " + OctalMode(st.st_mode) +
                              ") and holds a secret; chmod 600 " + path + "\n");
  }

  // A prefix written as the whole name: the record would be the name with
  // the domain twice.
  void notePrefixWithDomain(const std::string& name, const DomainConfig& entry) {
    const std::string& prefix = entry.Prefix;
    const std::string& domain = entry.Domain;
    std::string before;
    if (EqualFoldAscii(prefix, domain)) {
      before = "@";
    } else if (prefix.size() > domain.size() + 1 &&
               EqualFoldAscii(std::string_view(prefix).substr(prefix.size() - domain.size()),
                              domain) &&
               prefix[prefix.size() - domain.size() - 1] == '.') {
      before = prefix.substr(0, prefix.size() - domain.size() - 1);
    } else {
      return;
    }
    config.Notes.push_back(here + "[" + name + "] prefix = " + prefix + ": the record would be " +
                           prefix + "." + domain + "; the prefix is the part before the domain (" +
                           "prefix = " + before + ")\n");
  }

  // Lines whose key holds a full-width "＝" or "：", as a Chinese input
  // method writes them: the INI reader takes neither for "=", so the key and
  // value run together. The note names the line and what stands before the
  // character, never what follows it (a push channel's url, say).
  void noteFullWidth(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string_view text = ini::TrimSpace(lines[i]);
      if (text.empty() || text.front() == '#' || text.front() == ';' || text.front() == '[') {
        continue;
      }
      const std::string_view key = text.substr(0, text.find('='));
      for (const char* wide : kFullWidthSeparators) {
        const size_t at = key.find(wide);
        if (at == std::string_view::npos) continue;
        const std::string before = shownKey(ini::TrimSpace(key.substr(0, at)));
        config.Notes.push_back(here + "line " + std::to_string(i + 1) + " has a full-width " +
                               wide + " (U+" + (std::string_view(wide) == "＝" ? "FF1D" : "FF1A") +
                               ")" + (before.empty() ? "" : " after \"" + before + "\"") +
                               " where \"=\" belongs, so its key and value run together\n");
        break;
      }
    }
  }

  // The entries of the domain sections, in file order.
  void readDomains(const std::vector<std::string>& domainSections) {
    for (const std::string& name : domainSections) {
      DomainConfig entry{doc.GetString(name, "domain"), doc.GetString(name, "prefix")};
      if (const std::string lack = lacking(entry); !lack.empty()) {
        config.Notes.push_back(here + "[" + name + "] skipped: " + lackWithHints(doc, name, lack) +
                               "\n");
        if (firstIncomplete.empty()) {
          firstIncomplete = name;
          itsLack = lack;
        }
      }
      if (std::string type = doc.GetString(name, "type"); !type.empty()) {
        if (strcasecmp(type.c_str(), "A") == 0) {
          entry.Type = RecordType::kA;
        } else if (strcasecmp(type.c_str(), "AAAA") == 0) {
          entry.Type = RecordType::kAaaa;
        } else {
          invalid("[" + name + "] type", type, "must be A or AAAA");
        }
      }
      if (std::string host = doc.GetString(name, "ip6_host"); !host.empty()) {
        Result<HostIdentifier> id = ParseHostIdentifier(host);
        if (entry.Type != RecordType::kAaaa) {
          invalid("[" + name + "] ip6_host", host, "only an entry of type AAAA takes a host");
        } else if (id.Err.Failed()) {
          invalid("[" + name + "] ip6_host", host, id.Err.Text());
        } else {
          entry.Host = std::move(id.Value);
        }
      }
      if (!entry.Domain.empty() && !entry.Prefix.empty()) {
        notePrefixWithDomain(name, entry);
        config.DomainList.push_back(entry);
      }
    }
  }

  // The push channels. Their urls hold the services' keys: no line ever
  // shows one.
  void readPush(const std::vector<std::string>& pushSections) {
    if (pushSections.size() > kMaxPushChannels) {
      invalidBare("[" + pushSections[kMaxPushChannels] + "]",
                  "one push channel too many: at most " + std::to_string(kMaxPushChannels) +
                      " [push<NAME>] sections");
      return;
    }
    for (const std::string& name : pushSections) {
      PushChannelConfig channel;
      channel.Name = name;
      const std::string type = doc.GetString(name, "type");
      const auto* found = std::find_if(std::begin(kPushTypes), std::end(kPushTypes),
                                       [&](const char* t) { return strcasecmp(t, type.c_str()) == 0; });
      if (found == std::end(kPushTypes)) {
        invalid("[" + name + "] type", type,
                "must be wecom, dingtalk, feishu, serverchan, bark, ntfy, telegram or webhook");
        continue;
      }
      channel.What = static_cast<PushChannelConfig::Type>(found - std::begin(kPushTypes));
      channel.Url = doc.GetString(name, "url");
      channel.Secret = doc.GetString(name, "secret");
      channel.ChatId = doc.GetString(name, "chat_id");
      const bool signs = channel.What == PushChannelConfig::kDingtalk ||
                         channel.What == PushChannelConfig::kFeishu;
      const bool telegram = channel.What == PushChannelConfig::kTelegram;
      if (strncasecmp(channel.Url.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0) {
        invalidBare("[" + name + "] url", channel.Url.empty() ? "missing" : "must be an https:// URL");
      } else if (!channel.Secret.empty() && !signs) {
        invalidBare("[" + name + "] secret", "only dingtalk and feishu channels are signed");
      } else if (telegram != !channel.ChatId.empty()) {
        invalid("[" + name + "] chat_id", channel.ChatId,
                telegram ? "a telegram channel needs its chat" : "only a telegram channel has one");
      }
      if (std::string events = doc.GetString(name, "events"); !events.empty()) {
        std::optional<std::vector<std::string>> words = splitList(events);
        bool change = false;
        for (const std::string& w : words.value_or(std::vector<std::string>{})) {
          if (strcasecmp(w.c_str(), "change") == 0) {
            change = true;
          } else if (strcasecmp(w.c_str(), "failure") == 0) {
            channel.Failures = true;
          } else {
            change = false;
            break;
          }
        }
        if (!change) invalid("[" + name + "] events", events, "must be change or change, failure");
      }
      config.PushChannels.push_back(std::move(channel));
    }
  }

  // Notes the first setting that can't be used, without its value (a
  // secret).
  void invalidBare(const std::string& key, const std::string& why) {
    if (!config.Invalid.Failed()) config.Invalid = Error::Failure(path + ": " + key + ": " + why);
  }

  // What is there but not read: keys before any header, unknown keys and
  // sections, repeated keys.
  void noteUnread(const std::vector<std::string>& domainSections,
                  const std::vector<std::string>& pushSections) {
    for (const std::string& name : doc.GetNames("")) {
      const bool common = name == kCommonSection;
      const bool domain =
          std::find(domainSections.begin(), domainSections.end(), name) != domainSections.end();
      const bool push =
          std::find(pushSections.begin(), pushSections.end(), name) != pushSections.end();
      for (const std::string& key : doc.GetNameKeys(name, "")) {
        // A full-width separator has a note of its own, by line.
        const bool fullWidth =
            std::any_of(std::begin(kFullWidthSeparators), std::end(kFullWidthSeparators),
                        [&](const char* wide) { return key.find(wide) != std::string::npos; });
        if (fullWidth) continue;
        if (name == kCommonField) {
          config.Notes.push_back(here + shownKey(key) +
                                 ": stands before any [section] header, not read\n");
        } else if ((common && !known(kCommonKeys, key)) || (domain && !known(kDomainKeys, key)) ||
                   (push && !known(kPushKeys, key))) {
          config.Notes.push_back(here + "[" + name + "] " + shownKey(key) + ": unknown key\n");
        }
      }
      if (!common && !domain && !push && name != kCommonField) {
        config.Notes.push_back(here + "[" + name + "]: unknown section, not read\n");
      }
    }
    for (const ini::IniDocument::Repeat& r : doc.GetRepeats()) {
      const std::string section = r.section == kCommonField ? "" : "[" + r.section + "] ";
      config.Notes.push_back(here + section + r.key + ": repeated; the first value is used\n");
    }
  }
};

}  // namespace

Config GetIniConfig(const std::string& path, const std::string& missingHint) {
  Config config;
  const std::string here = "norwik: " + path + ": ";
  ini::IniDocument doc(kCommonField);
  if (ini::Error err = doc.LoadFile(path); err.Failed()) {
    std::string why = unreadable(path, err.Text());
    if (why == kDoesNotExist) why += missingHint;
    config.QuietReason = here + why + "\n";
    return config;
  }
  const std::vector<std::string> lines = fileLines(path);
  if (const size_t bad = firstLineNotUtf8(lines); bad != 0) {
    // Nothing of such a file is read: its bytes would reach the log and the
    // requests as they are.
    config.Invalid = Error::Failure(path + ": line " + std::to_string(bad) +
                                    " is not UTF-8 (saved as GBK? save the file as UTF-8)");
    return config;
  }
  Loader load{doc, config, path, here, "", ""};
  load.readCommon();
  load.readHook();
  const std::vector<std::string> domainSections = doc.GetNames(kDomainSectionPattern);
  load.readDomains(domainSections);
  const std::vector<std::string> pushSections = doc.GetNames(kPushSectionPattern);
  load.readPush(pushSections);
  load.checkSecretExposure(pushSections);
  load.noteUnread(domainSections, pushSections);
  load.noteFullWidth(lines);
  if (config.Empty()) {
    config.QuietReason = here + whyNothing(doc, config, load.firstIncomplete, load.itsLack) + "\n";
  }
  return config;
}

}  // namespace norwik
