#include "norwik/config.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "ini/ini_document.h"
#include "ini/unicode_space.h"
#include "norwik/base/environment.h"
#include "norwik/base/language.h"
#include "norwik/base/text.h"
#include "norwik/base/url.h"
#include "norwik/os/iface.h"
#include "norwik/os/trusted_program.h"
#include "norwik/providers/table.h"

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

void PlaceSources(Config& config) {
  config.Sources.clear();
  for (IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
    const bool v6 = family == IpFamily::kIpv6;
    const SourceKeys common{v6 ? config.Ip6Urls : config.IpUrls,
                            v6 ? config.Ip6Interface : config.IpInterface,
                            v6 ? config.Ip6PrefixInterface : ""};
    const std::string& commonUrlInterface = v6 ? config.Ip6UrlInterface : config.IpUrlInterface;
    // The keys and echo interface of each entry of the family, and whether
    // every entry with the same ones is a LAN host's.
    struct Group {
      SourceKeys keys;
      std::string urlInterface;
      bool hostsOnly = true;
    };
    std::vector<Group> groups;
    std::vector<size_t> groupOf(config.DomainList.size());
    for (size_t i = 0; i < config.DomainList.size(); ++i) {
      const DomainConfig& entry = config.DomainList[i];
      if (entry.Family() != family) continue;
      Group g{entry.OwnSource.value_or(common),
              entry.UrlInterface.empty() ? commonUrlInterface : entry.UrlInterface};
      auto at = std::find_if(groups.begin(), groups.end(), [&](const Group& o) {
        return o.keys == g.keys && o.urlInterface == g.urlInterface;
      });
      if (at == groups.end()) at = groups.insert(groups.end(), std::move(g));
      at->hostsOnly = at->hostsOnly && entry.Host.has_value();
      groupOf[i] = static_cast<size_t>(at - groups.begin());
    }
    std::vector<size_t> sourceOf(groups.size());
    for (size_t k = 0; k < groups.size(); ++k) {
      const Group& g = groups[k];
      SourceSpec source;
      source.Family = family;
      if (v6 && g.hostsOnly && !g.keys.PrefixInterface.empty()) {
        source.What = SourceSpec::kPrefixInterface;
        source.Interface = g.keys.PrefixInterface;
      } else if (!g.keys.Interface.empty()) {
        source.What = SourceSpec::kInterface;
        source.Interface = g.keys.Interface;
      } else {
        source.What = SourceSpec::kEcho;
        source.Urls = g.keys.Urls;
        source.UrlInterface = g.urlInterface;
      }
      source.PrefixInterface = g.keys.PrefixInterface;
      // Keys that differ only where the kind does not look make one source.
      auto same = std::find_if(config.Sources.begin(), config.Sources.end(), [&](SourceSpec o) {
        o.Index = 0;
        return o == source;
      });
      if (same == config.Sources.end()) {
        source.Index = config.Sources.size();
        config.Sources.push_back(std::move(source));
        sourceOf[k] = config.Sources.size() - 1;
      } else {
        sourceOf[k] = same->Index;
      }
    }
    for (size_t i = 0; i < config.DomainList.size(); ++i) {
      if (config.DomainList[i].Family() == family) {
        config.DomainList[i].Source = sourceOf[groupOf[i]];
      }
    }
  }
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kDoesNotExist[] = "does not exist";
constexpr char kApexHint[] = "; the zone's apex itself is prefix = @";

// What start-up says about the file, in English and in Chinese, for the
// messages' language of the environment (language.h).
constexpr Translation kMessages[] = {
    {"does not exist", "不存在"},
    {"is a directory, not a file", "是一个目录，不是文件"},
    {"not a regular file", "不是普通文件"},
    {"cannot be read: %s", "无法读取：%s"},
    {"cannot be read by uid %s: %s", "uid %s 无法读取：%s"},
    {"; chown %s it, or run with --user", "；请把它 chown 给 %s，或用 --user 指定用户运行"},
    {"no domain or prefix", "缺少 domain 和 prefix"},
    {"no domain", "缺少 domain"},
    {"no prefix", "缺少 prefix"},
    {" (is \"%s\" meant?)", "（是想写 \"%s\" 吗？）"},
    {kApexHint, "；域名本身（主域名）写作 prefix = @"},
    {"no [common] section: the file starts with a byte-order mark, which hides its first line; "
     "save it without one (as UTF-8 without BOM)",
     "没有 [common] 节：文件以字节顺序标记（BOM）开头，挡住了第一行；请存为不带 BOM 的 UTF-8"},
    {"no [common] section: [%s] is not it, section names are case-sensitive",
     "没有 [common] 节：[%s] 不是它，节名区分大小写"},
    {"no [common] section", "没有 [common] 节"},
    {"no [domain<NAME>] section with a domain and a prefix",
     "没有写了 domain 和 prefix 的 [domain<NAME>] 节"},
    {"no complete [domain<NAME>] section: [%s] has %s", "没有完整的 [domain<NAME>] 节：[%s] %s"},
    {"a URL of the comma-separated list is empty", "逗号分隔的网址列表中有一项是空的"},
    {"an interface name is 1 to 15 bytes without \"/\" or white space",
     "接口名是 1 到 15 个字节，不含 \"/\" 和空白"},
    {"must be true or false (or yes/no, on/off, 1/0)",
     "必须是 true 或 false（也可写 yes/no、on/off、1/0）"},
    {"must be always, hourly or never", "必须是 always、hourly 或 never"},
    {"must be a whole number of minutes from 0 to 10080", "必须是 0 到 10080 之间的整数（分钟）"},
    {"must be the absolute path of a program", "必须是程序的绝对路径"},
    {"must be A or AAAA", "必须是 A 或 AAAA"},
    {"must be a whole number of seconds from 1 to 604800", "必须是 1 到 604800 之间的整数（秒）"},
    {"must be one of %s", "必须是 %s 之一"},
    {"no provider that norwik knows in [common]", "[common] 中没有 norwik 认识的服务商"},
    {"a key of %s, not of the chosen provider %s", "这是 %s 的键，不是所选服务商 %s 的"},
    {"an AAAA entry's source keys are ip6_url, ip6_interface, ip6_prefix_interface and "
     "ip6_url_interface",
     "AAAA 记录的来源键是 ip6_url、ip6_interface、ip6_prefix_interface 和 ip6_url_interface"},
    {"an A entry's source keys are ip_url, ip_interface and ip_url_interface",
     "A 记录的来源键是 ip_url、ip_interface 和 ip_url_interface"},
    {"only an entry of type AAAA takes a host", "只有 type 为 AAAA 的条目才能写 ip6_host"},
    {"one push channel too many: at most %s [push<NAME>] sections",
     "推送通道太多：[push<NAME>] 节最多 %s 个"},
    {"must be wecom, dingtalk, feishu, serverchan, bark, ntfy, telegram or webhook",
     "必须是 wecom、dingtalk、feishu、serverchan、bark、ntfy、telegram 或 webhook"},
    {"missing", "缺少"},
    {"must be an https:// URL", "必须是 https:// 网址"},
    {"holds white space", "含有空白字符"},
    {"has no valid host name", "没有有效的主机名"},
    {"lacks the service's key (%s)", "缺少服务的密钥部分（%s）"},
    {"only dingtalk and feishu channels are signed", "只有 dingtalk 和 feishu 通道才签名"},
    {"a telegram channel needs its chat", "telegram 通道需要写明 chat_id"},
    {"only a telegram channel has one", "只有 telegram 通道才有 chat_id"},
    {"must list change, and may add failure and start",
     "必须含 change，还可以加上 failure 和 start"},
    {"readable by others (mode %s) and holds a secret; chmod 600 %s",
     "含有密钥，却能被其他用户读取（权限 %s）；请执行 chmod 600 %s"},
    {"[%s] prefix = %s: the record would be %s.%s; the prefix is the part before the domain "
     "(prefix = %s)",
     "[%s] prefix = %s：记录会成为 %s.%s；prefix 只写域名前面的部分（prefix = %s）"},
    {"line %s has a full-width %s (U+%s) where \"=\" belongs, so its key and value run together",
     "第 %s 行用了全角的 %s（U+%s），那里应是 \"=\"，所以键和值连在了一起"},
    {"line %s has a full-width %s (U+%s) after \"%s\" where \"=\" belongs, so its key and value "
     "run together",
     "第 %s 行用了全角的 %s（U+%s，在 \"%s\" 之后），那里应是 \"=\"，所以键和值连在了一起"},
    {"[%s] skipped: %s", "[%s] 已跳过：%s"},
    {"%s: stands before any [section] header, not read", "%s：写在所有 [节] 标题之前，没有读取"},
    {"[%s] %s: unknown key", "[%s] %s：未知的键"},
    {"[%s]: unknown section, not read", "[%s]：未知的节，没有读取"},
    {"%s%s: repeated; the first value is used", "%s%s：重复了；用的是第一个值"},
    {"line %s is not UTF-8 (saved as GBK? save the file as UTF-8)",
     "第 %s 行不是 UTF-8（是否存成了 GBK？请把文件存为 UTF-8）"},
    {"%s%s: the value is in Chinese quotes, which become part of it; write it in \" \" or "
     "without quotes",
     "%s%s：值写在中文引号里，引号会成为值的一部分；请改用 \" \" 或不加引号"},
    {"[%s] domain = %s: a domain is the zone's name alone, without a scheme, path or port "
     "(domain = %s)",
     "[%s] domain = %s：domain 只写域名本身，不带协议、路径和端口（domain = %s）"},
    {"[%s] %s = %s: a comment must stand on a line of its own; the value is read as it stands, "
     "comment included",
     "[%s] %s = %s：注释必须单独占一行；这个值会连同注释原样读取"},
    {"%s = %s: there is no such interface now; norwik reads it once it appears (a PPPoE link not "
     "yet up, say)",
     "%s = %s：现在没有这个接口；它出现后 norwik 就会读取（比如还没拨号成功的 PPPoE）"},
    {"[%s] url: the quotes hold a space before the address; take the space out",
     "[%s] url：引号里的网址前面有空格；请删掉这个空格"},
};

std::string say(Language lang, std::string_view english,
                std::initializer_list<std::string_view> args = {}) {
  return Say(lang, kMessages, english, args);
}

// Every key but the providers' (whose rows list theirs, providers/table.h),
// by the kind of section it stands in: with those, what the unknown-key
// notes, the hints and the readable-secret rule read (ConfigKeys).
constexpr ConfigKey kKeys[] = {
    {"ip_url", SectionKind::kCommon, false, "IPv4 address echo URLs, comma-separated, in order",
     ValueKind::kUrlList},
    {"ip6_url", SectionKind::kCommon, false, "IPv6 address echo URLs, comma-separated, in order",
     ValueKind::kUrlList},
    {"ip_interface", SectionKind::kCommon, false, "the interface that holds the IPv4 address",
     ValueKind::kInterface},
    {"ip6_interface", SectionKind::kCommon, false, "the interface that holds the IPv6 address",
     ValueKind::kInterface},
    {"verbose", SectionKind::kCommon, false, "whether failures' reasons are logged",
     ValueKind::kBool},
    {"recheck_minutes", SectionKind::kCommon, false,
     "every how many minutes records that should hold are asked again (0 never)", ValueKind::kWhole,
     0, kMaxRecheckMinutes, "must be a whole number of minutes from 0 to 10080"},
    {"on_change", SectionKind::kCommon, false, "the program run after each change or failure"},
    {"address_events", SectionKind::kCommon, false,
     "whether the kernel's address events start a run at once", ValueKind::kBool},
    {"create_missing", SectionKind::kCommon, false, "whether a missing record is created",
     ValueKind::kBool},
    {"ip6_prefix_interface", SectionKind::kCommon, false,
     "the interface whose IPv6 prefix LAN hosts' records are made from", ValueKind::kInterface},
    {"provider", SectionKind::kCommon, false,
     "the DNS host: dnspod (when absent), alidns or cloudflare"},
    {"unchanged_log", SectionKind::kCommon, false,
     "when the unchanged line is written: always, hourly or never"},
    {"ip_url_interface", SectionKind::kCommon, false,
     "the interface the IPv4 echo requests go out through", ValueKind::kInterface},
    {"ip6_url_interface", SectionKind::kCommon, false,
     "the interface the IPv6 echo requests go out through", ValueKind::kInterface},
    {"domain", SectionKind::kDomain, false, "the zone, as the DNS host knows it"},
    {"prefix", SectionKind::kDomain, false, "the host record within the zone (@ for the apex)"},
    {"type", SectionKind::kDomain, false, "A or AAAA"},
    {"ip6_host", SectionKind::kDomain, false,
     "a LAN host's interface identifier or MAC address (AAAA)"},
    {"ttl", SectionKind::kDomain, false,
     "the TTL, in seconds, that every change and creation sets (1 to 604800)", ValueKind::kWhole, 1,
     kMaxTtl, "must be a whole number of seconds from 1 to 604800"},
    {"line", SectionKind::kDomain, false,
     "the record's line, as DNSPod's console names it (AliDNS: or its code)"},
    {"ip_url", SectionKind::kDomain, false, "this A entry's own IPv4 echo URLs",
     ValueKind::kUrlList},
    {"ip_interface", SectionKind::kDomain, false, "this A entry's own IPv4 interface",
     ValueKind::kInterface},
    {"ip_url_interface", SectionKind::kDomain, false,
     "the interface this A entry's echo requests go out through", ValueKind::kInterface},
    {"ip6_url", SectionKind::kDomain, false, "this AAAA entry's own IPv6 echo URLs",
     ValueKind::kUrlList},
    {"ip6_interface", SectionKind::kDomain, false, "this AAAA entry's own IPv6 interface",
     ValueKind::kInterface},
    {"ip6_prefix_interface", SectionKind::kDomain, false,
     "this AAAA entry's own interface of LAN hosts' prefix", ValueKind::kInterface},
    {"ip6_url_interface", SectionKind::kDomain, false,
     "the interface this AAAA entry's echo requests go out through", ValueKind::kInterface},
    {"type", SectionKind::kPush, false,
     "wecom, dingtalk, feishu, serverchan, bark, ntfy, telegram or webhook"},
    {"url", SectionKind::kPush, true, "the service's https:// URL, its key in it"},
    {"secret", SectionKind::kPush, true, "DingTalk's or Feishu's signing secret"},
    {"chat_id", SectionKind::kPush, true, "Telegram's chat"},
    {"events", SectionKind::kPush, false, "change, and failure or start besides"},
};

// The push channels' types, in PushChannelConfig::Type's order.
constexpr const char* kPushTypes[] = {"wecom", "dingtalk", "feishu",   "serverchan",
                                      "bark",  "ntfy",     "telegram", "webhook"};

bool known(SectionKind kind, const std::string& key) {
  const std::span<const ConfigKey> keys = ConfigKeys();
  return std::any_of(keys.begin(), keys.end(),
                     [&](const ConfigKey& k) { return k.Kind == kind && key == k.Name; });
}

// The row of `key` in a section of `kind`; null for a key that is not one.
const ConfigKey* keyRow(SectionKind kind, std::string_view key) {
  const std::span<const ConfigKey> keys = ConfigKeys();
  auto it = std::find_if(keys.begin(), keys.end(),
                         [&](const ConfigKey& k) { return k.Kind == kind && key == k.Name; });
  return it == keys.end() ? nullptr : &*it;
}

// A value as its row's parser read it.
struct ParsedValue {
  std::string Text;                 // as it stands; "" when the key is absent or empty
  bool Bool = false;                // kBool
  std::vector<std::string> List{};  // kUrlList
  int Whole = 0;                    // kWhole
  // Why the parser refused it (in English, for say()); "" when it took it.
  std::string_view Why{};

  bool Given() const { return !Text.empty(); }
  bool Taken() const { return Given() && Why.empty(); }
};

// `text` read as `row` says.
ParsedValue parseValue(const ConfigKey& row, std::string text) {
  ParsedValue out;
  out.Text = std::move(text);
  if (!out.Given()) return out;
  switch (row.Value) {
    case ValueKind::kText:
      break;
    case ValueKind::kBool:
      if (std::optional<bool> on = parseBool(out.Text)) {
        out.Bool = *on;
      } else {
        out.Why = "must be true or false (or yes/no, on/off, 1/0)";
      }
      break;
    case ValueKind::kUrlList:
      if (std::optional<std::vector<std::string>> list = splitList(out.Text)) {
        out.List = std::move(*list);
      } else {
        out.Why = "a URL of the comma-separated list is empty";
      }
      break;
    case ValueKind::kInterface:
      if (!ValidInterfaceName(out.Text)) {
        out.Why = "an interface name is 1 to 15 bytes without \"/\" or white space";
      }
      break;
    case ValueKind::kWhole: {
      const char* end = out.Text.data() + out.Text.size();
      auto [at, ec] = std::from_chars(out.Text.data(), end, out.Whole);
      if (ec != std::errc() || at != end || out.Whole < row.Min || out.Whole > row.Max) {
        out.Why = row.Range;
      }
      break;
    }
  }
  return out;
}

// The full-width characters that an input method writes for "=" and ":".
constexpr const char* kFullWidthSeparators[] = {"＝", "："};

// Whether `key` holds one: then it ran into its value, and its line's note
// says so without the value.
bool holdsFullWidth(std::string_view key) {
  return std::any_of(std::begin(kFullWidthSeparators), std::end(kFullWidthSeparators),
                     [&](const char* wide) { return key.find(wide) != std::string_view::npos; });
}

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

// The lines of `text` as the file has them, for notes that name a line by
// its number.
std::vector<std::string> linesOf(const std::string& text) {
  std::istringstream in(text);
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

// What is wrong with a push channel's `url` (an https:// URL) that no
// delivery could get past: English, with "%s" for `*what`, the part of the
// URL that is missing; "" when nothing is. Never quotes the URL: its key is
// in it.
std::string pushUrlFault(PushChannelConfig::Type type, std::string_view url, std::string* what) {
  if (url.size() < sizeof kHttpsScheme - 1) return "";
  for (size_t at = 0; at < url.size();
       at += std::max<size_t>(1, Utf8SequenceLength(url.substr(at)))) {
    const unsigned char c = static_cast<unsigned char>(url[at]);
    if (c <= 0x20 || c == 0x7F || ini::LeadingSpaceLength(url.substr(at)) > 0) {
      return "holds white space";
    }
  }
  const UrlParts parts = SplitUrl(url);
  std::string_view host = parts.Host;
  if (!host.starts_with('[')) {
    // Letters, digits, "-" and ".", and what libcurl also takes: "_" (a
    // compose service's name) and the UTF-8 of a name it converts to
    // punycode.
    const bool named = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '.' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    });
    if (!named || host.front() == '.' || host.front() == '-') host = {};
  }
  if (host.empty()) return "has no valid host name";
  // (The query as libcurl sends it: a fragment is not sent.)
  const std::string_view path = parts.Path;
  const std::string_view query = parts.Query;
  // Whether the query has `name` with a value.
  auto hasQuery = [&](std::string_view name) {
    for (size_t at = 0; at <= query.size();) {
      const size_t end = std::min(query.find('&', at), query.size());
      const std::string_view pair = query.substr(at, end - at);
      if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=' &&
          pair.size() > name.size() + 1) {
        return true;
      }
      at = end + 1;
    }
    return false;
  };
  // The key's place is the service's own: a relay or a server of one's own
  // (which may add the key itself) is taken as it is.
  if (!IsPushServiceHost(type, host)) return "";
  bool has = true;
  switch (type) {
    case PushChannelConfig::kWecom:
      has = hasQuery("key");
      *what = "?key=…";
      break;
    case PushChannelConfig::kDingtalk:
      has = hasQuery("access_token");
      *what = "?access_token=…";
      break;
    case PushChannelConfig::kFeishu: {
      const size_t hook = path.rfind("/hook/");
      has = hook != std::string_view::npos && hook + 6 < path.size();
      *what = "/hook/…";
      break;
    }
    case PushChannelConfig::kServerchan: {
      const size_t send = path.find(".send");
      has = send != std::string_view::npos && send > 1 && path[send - 1] != '/';
      *what = "/….send";
      break;
    }
    case PushChannelConfig::kTelegram: {
      const size_t bot = path.find("/bot");
      has = bot != std::string_view::npos && bot + 4 < path.size() && path[bot + 4] != '/';
      *what = "/bot…/sendMessage";
      break;
    }
    case PushChannelConfig::kBark:
    case PushChannelConfig::kNtfy:
      has = path.size() > 1;
      *what = type == PushChannelConfig::kBark ? "/KEY" : "/TOPIC";
      break;
    case PushChannelConfig::kWebhook:
      break;
  }
  return has ? "" : "lacks the service's key (%s)";
}

// Whether this process is a container's own: its first process, or a
// runtime's marker file is there.
bool inContainer() {
  return ::getpid() == 1 || ::access("/run/.containerenv", F_OK) == 0 ||
         ::access("/.dockerenv", F_OK) == 0;
}

// Why a file that could not be loaded gives nothing to do.
std::string unreadable(const std::string& path, const ini::Error& loadError, Language lang) {
  struct stat st {};
  const int statErrno = ::stat(path.c_str(), &st) == 0 ? 0 : errno;
  if (statErrno == ENOENT) return kDoesNotExist;
  if (statErrno == 0 && S_ISDIR(st.st_mode)) return say(lang, "is a directory, not a file");
  if (loadError.Errno() == 0) {
    // The reader's own: "PATH: not a regular file", "PATH: larger than N bytes".
    const std::string& text = loadError.Text();
    return say(lang, text.starts_with(path + ": ") ? text.substr(path.size() + 2) : text);
  }
  const std::string what = std::generic_category().message(loadError.Errno());
  if (loadError.Errno() == EACCES) {
    // Whose the process is, for the owner to give it the file.
    const std::string uid = std::to_string(::geteuid());
    return say(lang, "cannot be read by uid %s: %s", {uid, what}) +
           (inContainer() ? say(lang, "; chown %s it, or run with --user", {uid}) : "");
  }
  return say(lang, "cannot be read: %s", {what});
}

// What a domain section lacks.
enum class Lack { kNothing, kDomainAndPrefix, kDomain, kPrefix };

Lack lacking(const DomainConfig& entry) {
  if (entry.Record.Zone.empty() && entry.Record.Name.empty()) return Lack::kDomainAndPrefix;
  if (entry.Record.Zone.empty()) return Lack::kDomain;
  if (entry.Record.Name.empty()) return Lack::kPrefix;
  return Lack::kNothing;
}

// "no domain", "no prefix" or "no domain or prefix", in English.
const char* lackText(Lack lack) {
  switch (lack) {
    case Lack::kDomainAndPrefix:
      return "no domain or prefix";
    case Lack::kDomain:
      return "no domain";
    case Lack::kPrefix:
      return "no prefix";
    case Lack::kNothing:
      break;
  }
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
std::string lackWithHints(const ini::IniDocument& doc, const std::string& name, Lack lack,
                          Language lang);

// " (is "tokne" meant?)" when section `name` has an unknown key within two
// edits of `wanted` (the nearest, the first of equals); "" otherwise.
std::string meant(const ini::IniDocument& doc, const std::string& name, SectionKind kind,
                  std::string_view wanted, Language lang) {
  std::string best;
  size_t bestDistance = 3;
  for (const std::string& key : doc.GetNameKeys(name, "")) {
    if (known(kind, key)) continue;
    if (const size_t d = editDistance(key, wanted); d < bestDistance) {
      best = key;
      bestDistance = d;
    }
  }
  return best.empty() ? "" : say(lang, " (is \"%s\" meant?)", {best});
}

std::string lackWithHints(const ini::IniDocument& doc, const std::string& name, Lack lack,
                          Language lang) {
  if (lack == Lack::kDomain) {
    return say(lang, lackText(lack)) + meant(doc, name, SectionKind::kDomain, "domain", lang);
  }
  std::string nearest = meant(doc, name, SectionKind::kDomain, "prefix", lang);
  if (nearest.empty() && lack != Lack::kPrefix) {
    nearest = meant(doc, name, SectionKind::kDomain, "domain", lang);
  }
  return say(lang, lackText(lack)) + nearest + say(lang, kApexHint);
}

// Why a document that loaded gives nothing to do; "" when it gives something.
// `noCredential`: why the provider's row found no complete credential.
std::string whyNothing(const ini::IniDocument& doc, const Config& config,
                       const std::string& noCredential, const std::string& firstIncomplete,
                       Lack itsLack, Language lang) {
  const std::vector<std::string> names = doc.GetNames("");
  if (std::find(names.begin(), names.end(), kCommonSection) == names.end()) {
    if (doc.Data().starts_with(kByteOrderMark)) {
      return say(lang,
                 "no [common] section: the file starts with a byte-order mark, which hides its "
                 "first line; save it without one (as UTF-8 without BOM)");
    }
    for (const std::string& name : names) {
      if (strcasecmp(name.c_str(), kCommonSection) == 0) {
        return say(lang, "no [common] section: [%s] is not it, section names are case-sensitive",
                   {name});
      }
    }
    return say(lang, "no [common] section");
  }
  if (!config.HasCredential()) return noCredential;
  if (config.DomainList.empty()) {
    if (firstIncomplete.empty()) {
      return say(lang, "no [domain<NAME>] section with a domain and a prefix");
    }
    return say(lang, "no complete [domain<NAME>] section: [%s] has %s",
               {firstIncomplete, lackWithHints(doc, firstIncomplete, itsLack, lang)});
  }
  return "";
}

// One reading of a loaded file into `config`, a concern at a time.
struct Loader {
  const ini::IniDocument& doc;
  Config& config;
  ConfigDiagnostics& said;
  std::string path;
  std::string here;  // "norwik: PATH: ", the start of every line about the file
  Language lang;
  const ConfigSystem& system;
  // The first domain section that lacks a key, and what it lacks.
  std::string firstIncomplete;
  Lack itsLack = Lack::kNothing;
  // Why the provider's row found no complete credential, and its notes.
  std::string noCredential{};
  std::vector<std::string> providerNotes{};
  // The provider [common] chooses (null when its name is unknown).
  const ProviderRow* provider = nullptr;

  // Notes the first setting that can't be used.
  // `why` is in English, said in the messages' language.
  void invalid(const std::string& key, const std::string& value, std::string_view why,
               std::initializer_list<std::string_view> args = {}) {
    if (!said.Invalid.Failed()) {
      said.Invalid =
          Error::Failure(path + ": " + key + " = \"" + value + "\": " + say(lang, why, args));
    }
  }

  // The provider's keys of [common], handed to its row (providers/table.h),
  // which says what they come to.
  void readCredential() {
    // The provider by name, in any letter case; DNSPod when none is named.
    std::string name = doc.GetString(kCommonSection, "provider");
    std::string lower = name.empty() ? kDefaultProvider : name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const ProviderRow* row = FindProvider(lower);
    if (!row) {
      std::string known;
      for (const ProviderRow& r : Providers())
        known += (known.empty() ? "" : ", ") + std::string(r.Name);
      invalid("provider", name, "must be one of %s", {known});
      noCredential = say(lang, "no provider that norwik knows in [common]");
      return;
    }
    provider = row;
    // Another provider's keys are a slip that would go unread: named, never
    // with their values, which may be secrets.
    for (const ProviderRow& other : Providers()) {
      if (&other == row) continue;
      for (const ProviderKey& key : other.Keys) {
        const bool own = std::any_of(row->Keys.begin(), row->Keys.end(), [&](const ProviderKey& k) {
          return k.Name == std::string_view(key.Name);
        });
        if (own || doc.GetString(kCommonSection, key.Name).empty()) continue;
        invalidBare(key.Name, "a key of %s, not of the chosen provider %s",
                    {other.Name, row->Name});
      }
    }
    ProviderInput input;
    for (const ProviderKey& key : row->Keys) {
      input.Values[key.Name] = doc.GetString(kCommonSection, key.Name);
    }
    input.Lang = lang;
    input.Meant = [&](std::string_view wanted) {
      return meant(doc, kCommonSection, SectionKind::kCommon, wanted, lang);
    };
    ProviderReading reading = row->Parse(input);
    if (reading.Invalid.Failed() && !said.Invalid.Failed()) {
      said.Invalid = Error::Failure(path + ": " + reading.Invalid.Text());
    }
    if (reading.Settings) config.Provider = {row, std::move(reading.Settings)};
    noCredential = std::move(reading.Lack);
    providerNotes = std::move(reading.Notes);
  }

  // The value of key `name` in `section` (of `kind`), read by its row's
  // parser; a value it refuses is the invalid setting, named `shown` + name.
  ParsedValue read(const std::string& section, SectionKind kind, const std::string& shown,
                   std::string_view name) {
    const ConfigKey* row = keyRow(kind, name);
    ParsedValue out = parseValue(*row, doc.GetString(section, std::string(name)));
    if (!out.Why.empty()) invalid(shown + std::string(name), out.Text, out.Why);
    return out;
  }

  // The source keys of `family` in `section` (shown as `shown`, "" or
  // "[NAME] ") into `keys`, and its echo requests' interface into
  // `urlInterface`, as far as the section sets them; whether it sets any of
  // `keys`.
  bool readSourceKeys(const std::string& section, const std::string& shown, IpFamily family,
                      SourceKeys& keys, std::string& urlInterface) {
    const bool v6 = family == IpFamily::kIpv6;
    const SectionKind kind =
        section == kCommonSection ? SectionKind::kCommon : SectionKind::kDomain;
    bool any = false;
    if (ParsedValue urls = read(section, kind, shown, v6 ? "ip6_url" : "ip_url"); urls.Given()) {
      any = true;
      if (urls.Taken()) keys.Urls = std::move(urls.List);
    }
    const std::pair<const char*, std::string*> interfaces[] = {
        {v6 ? "ip6_interface" : "ip_interface", &keys.Interface},
        {v6 ? "ip6_prefix_interface" : nullptr, &keys.PrefixInterface},
        {v6 ? "ip6_url_interface" : "ip_url_interface", &urlInterface}};
    for (auto [key, name] : interfaces) {
      if (!key) continue;
      ParsedValue interface = read(section, kind, shown, key);
      if (!interface.Given()) continue;
      if (name != &urlInterface) any = true;
      *name = std::move(interface.Text);
    }
    return any;
  }

  // The settings of [common].
  void readCommon() {
    readCredential();
    for (IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
      const bool v6 = family == IpFamily::kIpv6;
      SourceKeys keys{v6 ? config.Ip6Urls : config.IpUrls};
      readSourceKeys(kCommonSection, "", family, keys,
                     v6 ? config.Ip6UrlInterface : config.IpUrlInterface);
      (v6 ? config.Ip6Urls : config.IpUrls) = std::move(keys.Urls);
      (v6 ? config.Ip6Interface : config.IpInterface) = std::move(keys.Interface);
      if (v6) config.Ip6PrefixInterface = std::move(keys.PrefixInterface);
    }

    for (auto [key, flag] : {std::pair{"verbose", &config.Verbose},
                             {"address_events", &config.AddressEvents},
                             {"create_missing", &config.CreateMissing}}) {
      if (const ParsedValue on = read(kCommonSection, SectionKind::kCommon, "", key); on.Given()) {
        *flag = on.Bool;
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
    if (const ParsedValue minutes =
            read(kCommonSection, SectionKind::kCommon, "", "recheck_minutes");
        minutes.Taken()) {
      config.RecheckMinutes = minutes.Whole;
    }
  }

  // [common] on_change: a program, checked now rather than at the first change.
  void readHook() {
    const std::string program = doc.GetString(kCommonSection, "on_change");
    if (program.empty()) return;
    if (program[0] != '/') {
      invalid("on_change", program, "must be the absolute path of a program");
    } else if (Result<std::string> trusted = system.TrustedProgram
                                                 ? system.TrustedProgram(program)
                                                 : Result<std::string>{program, Error()};
               trusted.Err.Failed()) {
      invalid("on_change", program, "%s", {trusted.Err.Text()});
    } else {
      config.OnChange = program;
    }
  }

  // A secret in a file that others may read. systemd's credentials folder
  // is left alone: that copy is systemd's to make.
  void checkSecretExposure(const std::vector<std::string>& pushSections) {
    bool secret = false;
    for (const ConfigKey& key : ConfigKeys()) {
      if (!key.Secret) continue;
      if (key.Kind == SectionKind::kCommon) {
        secret = secret || !doc.GetString(kCommonSection, key.Name).empty();
      } else if (key.Kind == SectionKind::kPush) {
        for (const std::string& name : pushSections) {
          secret = secret || !doc.GetString(name, key.Name).empty();
        }
      }
    }
    if (!secret) return;
    const std::string& credentials = system.CredentialsDirectory;
    if (!credentials.empty() && path.starts_with(credentials + "/")) return;
    if (!system.FileMode || (*system.FileMode & (S_IRGRP | S_IROTH)) == 0) return;
    said.Warnings.push_back(here +
                            say(lang,
                                "readable by others (mode %s) and holds a secret; chmod 600 %s",
                                {OctalMode(*system.FileMode), path}) +
                            "\n");
  }

  // A prefix written as the whole name: the record would be the name with
  // the domain twice.
  void notePrefixWithDomain(const std::string& name, const DomainConfig& entry) {
    const std::string& prefix = entry.Record.Name;
    const std::string& domain = entry.Record.Zone;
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
    said.Notes.push_back(here +
                         say(lang,
                             "[%s] prefix = %s: the record would be %s.%s; the prefix is the part "
                             "before the domain (prefix = %s)",
                             {name, prefix, prefix, domain, before}) +
                         "\n");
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
        const std::string line = std::to_string(i + 1);
        const char* code = std::string_view(wide) == "＝" ? "FF1D" : "FF1A";
        said.Notes.push_back(
            here +
            (before.empty()
                 ? say(lang,
                       "line %s has a full-width %s (U+%s) where \"=\" belongs, so its key and "
                       "value run together",
                       {line, wide, code})
                 : say(lang,
                       "line %s has a full-width %s (U+%s) after \"%s\" where \"=\" belongs, so "
                       "its key and value run together",
                       {line, wide, code, before})) +
            "\n");
        break;
      }
    }
  }

  // The entries of the domain sections, in file order.
  // A section's ttl, line and source keys, into `entry`, whose type is read.
  void readRecordKeys(const std::string& name, DomainConfig& entry) {
    readLine(name, entry);
    readNames(name, entry);
    const std::string shown = "[" + name + "] ";
    if (const ParsedValue ttl = read(name, SectionKind::kDomain, shown, "ttl"); ttl.Taken()) {
      entry.Record.Ttl = ttl.Whole;
    }
    // The other family's source keys have no place in the entry.
    const IpFamily family = entry.Family();
    const bool v6 = family == IpFamily::kIpv6;
    static constexpr const char* kIpv4Keys[] = {"ip_url", "ip_interface", "ip_url_interface",
                                                nullptr};
    static constexpr const char* kIpv6Keys[] = {"ip6_url", "ip6_interface", "ip6_prefix_interface",
                                                "ip6_url_interface"};
    for (const char* key : v6 ? kIpv4Keys : kIpv6Keys) {
      if (!key) continue;
      if (const std::string value = doc.GetString(name, key); !value.empty()) {
        invalid(shown + key, value, v6 ? "an AAAA entry's source keys are ip6_url, ip6_interface, "
                                         "ip6_prefix_interface and ip6_url_interface"
                                       : "an A entry's source keys are ip_url, ip_interface and "
                                         "ip_url_interface");
      }
    }
    SourceKeys own{{v6 ? kDefaultIp6Url : kDefaultIpUrl}};
    if (readSourceKeys(name, shown, family, own, entry.UrlInterface)) entry.OwnSource = own;
  }

  // A section's line, as the chosen provider takes it.
  void readLine(const std::string& name, DomainConfig& entry) {
    entry.Record.Line = doc.GetString(name, "line");
    if (entry.Record.Line.empty() || !provider || !provider->LineFault) return;
    if (const std::string why = provider->LineFault(entry.Record.Line, lang); !why.empty()) {
      invalid("[" + name + "] line", entry.Record.Line, "%s", {why});
    }
  }

  // A section's domain and prefix, as the chosen provider takes them.
  void readNames(const std::string& name, const DomainConfig& entry) {
    if (!provider || !provider->NameFault) return;
    for (auto [key, value] :
         {std::pair{"domain", &entry.Record.Zone}, {"prefix", &entry.Record.Name}}) {
      if (value->empty()) continue;
      if (const std::string why = provider->NameFault(*value, lang); !why.empty()) {
        invalid("[" + name + "] " + key, *value, "%s", {why});
      }
    }
  }

  void readDomains(const std::vector<std::string>& domainSections) {
    for (const std::string& name : domainSections) {
      DomainConfig entry{{doc.GetString(name, "domain"), doc.GetString(name, "prefix")}};
      if (const Lack lack = lacking(entry); lack != Lack::kNothing) {
        said.Notes.push_back(
            here + say(lang, "[%s] skipped: %s", {name, lackWithHints(doc, name, lack, lang)}) +
            "\n");
        if (firstIncomplete.empty()) {
          firstIncomplete = name;
          itsLack = lack;
        }
      }
      if (std::string type = doc.GetString(name, "type"); !type.empty()) {
        if (strcasecmp(type.c_str(), "A") == 0) {
          entry.Record.Type = RecordType::kA;
        } else if (strcasecmp(type.c_str(), "AAAA") == 0) {
          entry.Record.Type = RecordType::kAaaa;
        } else {
          invalid("[" + name + "] type", type, "must be A or AAAA");
        }
      }
      readRecordKeys(name, entry);
      if (std::string host = doc.GetString(name, "ip6_host"); !host.empty()) {
        Result<HostIdentifier> id = ParseHostIdentifier(host);
        if (entry.Record.Type != RecordType::kAaaa) {
          invalid("[" + name + "] ip6_host", host, "only an entry of type AAAA takes a host");
        } else if (id.Err.Failed()) {
          invalid("[" + name + "] ip6_host", host, "%s", {id.Err.Text()});
        } else {
          entry.Host = std::move(id.Value);
        }
      }
      if (!entry.Record.Zone.empty() && !entry.Record.Name.empty()) {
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
                  "one push channel too many: at most %s [push<NAME>] sections",
                  {std::to_string(kMaxPushChannels)});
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
      if (!channel.Url.empty() && ini::LeadingSpaceLength(channel.Url) > 0) {
        said.Notes.push_back(
            here +
            say(lang, "[%s] url: the quotes hold a space before the address; take the space out",
                {name}) +
            "\n");
      }
      std::string missingPart;
      const std::string fault = pushUrlFault(channel.What, channel.Url, &missingPart);
      if (channel.Url.empty()) {
        invalidBare("[" + name + "] url", "missing");
      } else if (strncasecmp(channel.Url.c_str(), kHttpsScheme, sizeof kHttpsScheme - 1) != 0) {
        invalidBare("[" + name + "] url", "must be an https:// URL");
      } else if (!fault.empty()) {
        invalidBare("[" + name + "] url", fault, {missingPart});
      } else if (!channel.Secret.empty() && !signs) {
        invalidBare("[" + name + "] secret", "only dingtalk and feishu channels are signed");
      } else if (telegram != !channel.ChatId.empty()) {
        // (The chat is a secret too: never its value.)
        invalidBare("[" + name + "] chat_id", telegram ? "a telegram channel needs its chat"
                                                       : "only a telegram channel has one");
      }
      if (std::string events = doc.GetString(name, "events"); !events.empty()) {
        std::optional<std::vector<std::string>> words = splitList(events);
        bool change = false;
        for (const std::string& w : words.value_or(std::vector<std::string>{})) {
          if (strcasecmp(w.c_str(), "change") == 0) {
            change = true;
          } else if (strcasecmp(w.c_str(), "failure") == 0) {
            channel.Failures = true;
          } else if (strcasecmp(w.c_str(), "start") == 0) {
            channel.Start = true;
          } else {
            change = false;
            break;
          }
        }
        if (!change) {
          invalid("[" + name + "] events", events,
                  "must list change, and may add failure and start");
        }
      }
      config.PushChannels.push_back(std::move(channel));
    }
  }

  // Notes the first setting that can't be used, without its value (a
  // secret).
  void invalidBare(const std::string& key, std::string_view why,
                   std::initializer_list<std::string_view> args = {}) {
    if (!said.Invalid.Failed()) {
      said.Invalid = Error::Failure(path + ": " + key + ": " + say(lang, why, args));
    }
  }

  // What is there but not read: keys before any header, unknown keys and
  // sections, repeated keys.
  // Slips that pass every check here and fail later, at DNSPod or in the
  // first run: a line each, at start.
  void noteSlips(const std::vector<std::string>& domainSections) {
    auto note = [&](std::string_view english, std::initializer_list<std::string_view> args) {
      said.Notes.push_back(here + say(lang, english, args) + "\n");
    };
    // The provider's own, which its row said.
    for (const std::string& slip : providerNotes) said.Notes.push_back(here + slip + "\n");
    // Quotes that the INI reader does not take for quotes: they stay in the
    // value (a token in them fails to log in). Never the value: it may be a
    // secret.
    for (const std::string& name : doc.GetNames("")) {
      const std::string section = name == kCommonField ? "" : "[" + name + "] ";
      for (const std::string& key : doc.GetNameKeys(name, "")) {
        const std::string value = doc.GetString(name, key);
        const bool opens = value.starts_with("“") || value.starts_with("‘");
        const bool closes = value.ends_with("”") || value.ends_with("’");
        if (opens && closes) {
          note(
              "%s%s: the value is in Chinese quotes, which become part of it; write it in \" \" "
              "or without quotes",
              {section, shownKey(key)});
        }
      }
    }
    for (const std::string& name : domainSections) {
      const std::string domain = doc.GetString(name, "domain");
      if (domain.find_first_of("/:") != std::string::npos) {
        std::string_view bare = domain;
        if (const size_t scheme = bare.find("://"); scheme != std::string_view::npos) {
          bare.remove_prefix(scheme + 3);
        }
        bare = bare.substr(0, bare.find_first_of("/:?#"));
        note(
            "[%s] domain = %s: a domain is the zone's name alone, without a scheme, path or port "
            "(domain = %s)",
            {name, LogSafeText(domain), LogSafeText(bare)});
      }
      for (const char* key : {"domain", "prefix"}) {
        const std::string value = doc.GetString(name, key);
        for (const char* comment : {" #", " ;", "\t#", "\t;"}) {
          if (value.find(comment) == std::string::npos) continue;
          note(
              "[%s] %s = %s: a comment must stand on a line of its own; the value is read as it "
              "stands, comment included",
              {name, key, LogSafeText(value)});
          break;
        }
      }
    }
    // An interface that is not there now may come up later (a PPPoE link):
    // a note, whatever verbose says, and the run's reason when it is not.
    for (auto [key, name] : {std::pair{"ip_interface", &config.IpInterface},
                             {"ip6_interface", &config.Ip6Interface},
                             {"ip6_prefix_interface", &config.Ip6PrefixInterface}}) {
      if (name->empty() || !ValidInterfaceName(*name) || !system.InterfaceExists ||
          system.InterfaceExists(*name)) {
        continue;
      }
      note(
          "%s = %s: there is no such interface now; norwik reads it once it appears (a PPPoE "
          "link not yet up, say)",
          {key, *name});
    }
  }

  void noteUnread(const std::vector<std::string>& domainSections,
                  const std::vector<std::string>& pushSections) {
    // Looked up by name: a file may hold thousands of sections.
    const std::unordered_set<std::string_view> domains(domainSections.begin(),
                                                       domainSections.end());
    const std::unordered_set<std::string_view> pushes(pushSections.begin(), pushSections.end());
    for (const std::string& name : doc.GetNames("")) {
      const bool common = name == kCommonSection;
      const bool domain = domains.contains(name);
      const bool push = pushes.contains(name);
      for (const std::string& key : doc.GetNameKeys(name, "")) {
        if (holdsFullWidth(key)) continue;  // a note of its own, by line
        if (name == kCommonField) {
          said.Notes.push_back(
              here +
              say(lang, "%s: stands before any [section] header, not read", {shownKey(key)}) +
              "\n");
        } else if ((common && !known(SectionKind::kCommon, key)) ||
                   (domain && !known(SectionKind::kDomain, key)) ||
                   (push && !known(SectionKind::kPush, key))) {
          said.Notes.push_back(here + say(lang, "[%s] %s: unknown key", {name, shownKey(key)}) +
                               "\n");
        }
      }
      if (!common && !domain && !push && name != kCommonField) {
        said.Notes.push_back(here + say(lang, "[%s]: unknown section, not read", {name}) + "\n");
      }
    }
    for (const ini::IniDocument::Repeat& r : doc.GetRepeats()) {
      const std::string section = r.section == kCommonField ? "" : "[" + r.section + "] ";
      if (holdsFullWidth(r.key)) continue;
      said.Notes.push_back(
          here + say(lang, "%s%s: repeated; the first value is used", {section, shownKey(r.key)}) +
          "\n");
    }
  }
};

}  // namespace

namespace {

// The configuration of the loaded `doc`, as the file at `path`.
LoadedConfig parseDocument(const ini::IniDocument& doc, const std::string& path,
                           const ConfigSystem& system) {
  LoadedConfig loaded;
  Config& config = loaded.Value;
  ConfigDiagnostics& said = loaded.Said;
  const std::string here = "norwik: " + path + ": ";
  const Language lang = system.Lang;
  const std::vector<std::string> lines = linesOf(doc.Text());
  if (const size_t bad = firstLineNotUtf8(lines); bad != 0) {
    // Nothing of such a file is read: its bytes would reach the log and the
    // requests as they are.
    said.Invalid =
        Error::Failure(path + ": " +
                       say(lang, "line %s is not UTF-8 (saved as GBK? save the file as UTF-8)",
                           {std::to_string(bad)}));
    return loaded;
  }
  Loader load{doc, config, said, path, here, lang, system, "", Lack::kNothing};
  load.readCommon();
  load.readHook();
  const std::vector<std::string> domainSections = doc.GetNames(kDomainSectionPattern);
  load.readDomains(domainSections);
  const std::vector<std::string> pushSections = doc.GetNames(kPushSectionPattern);
  load.readPush(pushSections);
  load.checkSecretExposure(pushSections);
  load.noteUnread(domainSections, pushSections);
  load.noteFullWidth(lines);
  load.noteSlips(domainSections);
  PlaceSources(config);
  if (config.Empty()) {
    said.QuietReason =
        here +
        whyNothing(doc, config, load.noCredential, load.firstIncomplete, load.itsLack, lang) +
        "\n";
    // The line names the incomplete section and its lack: its note would
    // say it twice.
    if (config.HasCredential() && !load.firstIncomplete.empty()) {
      const std::string skipped = here + say(lang, "[%s] skipped: %s", {load.firstIncomplete, ""});
      std::erase_if(said.Notes, [&](const std::string& n) { return n.starts_with(skipped); });
    }
    // So does a [Common] that is not [common].
    const std::vector<std::string> names = doc.GetNames("");
    const bool common = std::find(names.begin(), names.end(), kCommonSection) != names.end();
    for (const std::string& name : common ? std::vector<std::string>{} : names) {
      if (name == kCommonSection || strcasecmp(name.c_str(), kCommonSection) != 0) continue;
      const std::string unknown =
          here + say(lang, "[%s]: unknown section, not read", {name}) + "\n";
      std::erase(said.Notes, unknown);
    }
  }
  return loaded;
}

}  // namespace

std::span<const ConfigKey> ConfigKeys() {
  // The providers' keys of [common] first, as the documentation gives them.
  static const std::vector<ConfigKey> kAll = [] {
    std::vector<ConfigKey> all;
    for (const ProviderRow& row : Providers()) {
      for (const ProviderKey& key : row.Keys) {
        // A key that two rows read (api_url) is listed once; a secret of
        // either is a secret.
        auto kept = std::find_if(all.begin(), all.end(), [&](const ConfigKey& k) {
          return k.Name == std::string_view(key.Name);
        });
        if (kept != all.end()) {
          kept->Secret = kept->Secret || key.Secret;
          continue;
        }
        all.push_back({key.Name, SectionKind::kCommon, key.Secret, key.Doc});
      }
    }
    all.insert(all.end(), std::begin(kKeys), std::end(kKeys));
    return all;
  }();
  return kAll;
}

bool IsPushServiceHost(PushChannelConfig::Type type, std::string_view host) {
  constexpr std::pair<PushChannelConfig::Type, const char*> kServiceHosts[] = {
      {PushChannelConfig::kWecom, "qyapi.weixin.qq.com"},
      {PushChannelConfig::kDingtalk, "oapi.dingtalk.com"},
      {PushChannelConfig::kFeishu, "open.feishu.cn"},
      {PushChannelConfig::kFeishu, "open.larksuite.com"},
      {PushChannelConfig::kServerchan, "sctapi.ftqq.com"},
      {PushChannelConfig::kTelegram, "api.telegram.org"},
      {PushChannelConfig::kBark, "api.day.app"},
      {PushChannelConfig::kNtfy, "ntfy.sh"},
  };
  return std::any_of(std::begin(kServiceHosts), std::end(kServiceHosts), [&](const auto& row) {
    return row.first == type && EqualFoldAscii(host, row.second);
  });
}

ConfigSystem ConfigSystem::Of(const std::string& path) {
  ConfigSystem system;
  system.Lang = LanguageFromEnvironment();
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0) system.FileMode = st.st_mode & 07777;
  system.CredentialsDirectory = GetenvOrEmpty("CREDENTIALS_DIRECTORY");
  system.TrustedProgram = CheckTrustedProgram;
  system.InterfaceExists = [](const std::string& name) {
    return !InterfaceIndex(name).Err.Failed();
  };
  return system;
}

LoadedConfig ParseConfig(std::string_view text, const std::string& path,
                         const ConfigSystem& system) {
  ini::IniDocument doc(kCommonField);
  doc.LoadText(text);
  return parseDocument(doc, path, system);
}

LoadedConfig GetIniConfig(const std::string& path, const std::string& missingHint) {
  const ConfigSystem system = ConfigSystem::Of(path);
  ini::IniDocument doc(kCommonField);
  if (ini::Error err = doc.LoadFile(path); err.Failed()) {
    LoadedConfig loaded;
    std::string why = unreadable(path, err, system.Lang);
    if (why == kDoesNotExist) why = say(system.Lang, kDoesNotExist) + missingHint;
    loaded.Said.QuietReason = "norwik: " + path + ": " + why + "\n";
    return loaded;
  }
  return parseDocument(doc, path, system);
}

}  // namespace norwik
