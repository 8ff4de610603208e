// norwik/config.h
//
// The configuration: the DNSPod API credential, the domain entries whose A or
// AAAA records are kept current, the API's URL and where each family's
// address comes from (echo URLs, or a local interface). Loaded once at start-up
// from an INI file and read only afterwards: every run borrows the one copy.
#ifndef NORWIK_NORWIK_CONFIG_H_
#define NORWIK_NORWIK_CONFIG_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/lan_host.h"
#include "norwik/base/language.h"
#include "norwik/providers/provider.h"
#include "norwik/source/address_source.h"

namespace norwik {

inline constexpr char kDefaultIpUrl[] = "https://4.ipw.cn/";
inline constexpr char kDefaultIp6Url[] = "https://6.ipw.cn/";
inline constexpr int kMaxRecheckMinutes = 7 * 24 * 60;
// The longest TTL a [domain<…>] section may set ("ttl"): a week.
inline constexpr int kMaxTtl = 7 * 24 * 60 * 60;
// The most [push<NAME>] sections a file may have.
inline constexpr size_t kMaxPushChannels = 16;

// The source keys of [common] or of one [domain<…>] section, for one
// family: ip_url or ip6_url, ip_interface or ip6_interface, and for IPv6
// ip6_prefix_interface.
struct SourceKeys {
  std::vector<std::string> Urls{};
  std::string Interface{};
  std::string PrefixInterface{};

  bool operator==(const SourceKeys&) const = default;
};

// One domain entry: the record it keeps (zone, host record and type, all
// non-empty in every entry that GetIniConfig makes) and where its address
// comes from.
struct DomainConfig {
  RecordSpec Record;
  // A LAN host's record ("ip6_host", AAAA only): its address is the host's
  // identifier joined to the current IPv6 prefix, not the source's own.
  std::optional<HostIdentifier> Host = std::nullopt;
  // Its address source: an index into Config::Sources (PlaceSources).
  size_t Source = 0;
  // The section's own source keys of the entry's family, when it sets any:
  // then they alone make its source, a key it doesn't set taking its
  // default; none: [common]'s.
  std::optional<SourceKeys> OwnSource = std::nullopt;
  // The section's ip_url_interface (ip6_url_interface for AAAA); "":
  // [common]'s.
  std::string UrlInterface = "";

  IpFamily Family() const { return Record.Family(); }

  bool operator==(const DomainConfig&) const = default;
};

// A channel that norwik pushes messages to ("[push<NAME>]").
struct PushChannelConfig {
  enum Type { kWecom, kDingtalk, kFeishu, kServerchan, kBark, kNtfy, kTelegram, kWebhook };
  std::string Name;  // the section's, "push<NAME>"
  Type What = kWebhook;
  std::string Url;     // https://, with the service's key in it
  std::string Secret;  // DingTalk's and Feishu's signing secret; "" for none
  std::string ChatId;  // Telegram's chat
  bool Failures = false;  // "events = change, failure": failures and recoveries too
  // "events = change, start": one message after the first run too, with
  // what became of every record.
  bool Start = false;
};

struct Config {
  // The provider (DNSPod, kDefaultProvider of providers/table.h) and what
  // its row made of its keys of [common]: for DNSPod the one credential of
  // the kind the file gives, with its API's URL (providers/dnspod/row.h).
  // No row when the provider's credential is not complete.
  ProviderChoice Provider;
  // The complete domain entries in file order.
  std::vector<DomainConfig> DomainList;
  // The address-echo endpoints of each family, tried in order.
  std::vector<std::string> IpUrls{kDefaultIpUrl};
  std::vector<std::string> Ip6Urls{kDefaultIp6Url};
  // The local interface that holds each family's address; "" to ask the
  // echo endpoints instead.
  std::string IpInterface;
  std::string Ip6Interface;
  // The interface whose IPv6 prefix LAN hosts' records are made from
  // ("ip6_prefix_interface"); "" for the family's own address.
  std::string Ip6PrefixInterface;
  // The interface that each family's echo requests go out through
  // ("ip_url_interface", "ip6_url_interface"); "" for the routing table's.
  std::string IpUrlInterface;
  std::string Ip6UrlInterface;
  // Whether the log gives the reason of every failure ("verbose").
  bool Verbose = false;
  // When a family's unchanged line is written ("unchanged_log"): at every
  // run where it holds, at most hourly, or never.
  enum class UnchangedLog { kAlways, kHourly, kNever };
  UnchangedLog Unchanged = UnchangedLog::kAlways;
  // Whether the kernel's address events start a run of the family they
  // change at once, outside the schedule ("address_events").
  bool AddressEvents = false;
  // Whether an entry whose record does not exist gets one
  // ("create_missing").
  bool CreateMissing = false;
  // Every how many minutes a run re-checks records that should already hold
  // the address ("recheck_minutes"); 0 never.
  int RecheckMinutes = 0;
  // The channels that hear of changes (and failures), in file order.
  std::vector<PushChannelConfig> PushChannels;
  // The program run after each record change or failure (hook.h); "" for
  // none. An absolute path to an executable regular file.
  std::string OnChange;
  // The distinct address sources that the entries name, IPv4's first, each
  // probed once a run (PlaceSources makes them from the keys above).
  std::vector<SourceSpec> Sources;
  // True when there is nothing to do: no complete credential or no domain
  // entry.
  bool Empty() const { return !HasCredential() || DomainList.empty(); }
  // Whether the provider's credential is complete.
  bool HasCredential() const { return Provider.Row != nullptr; }
  // Whether any entry is of `family`.
  bool HasFamily(IpFamily family) const;
  // Whether any entry is a LAN host's (ip6_host).
  bool HasHosts() const;
  // Whether the IPv6 family's reading is the prefix interface's: every
  // IPv6 entry is a host's and ip6_prefix_interface is set, so that neither
  // an echo endpoint nor ip6_interface is needed.
  bool HostsOnlyIpv6() const;
};

// What start-up says about a file, apart from the Config it gives: one
// line each, "norwik: PATH: ..." with its line feed but for Invalid.
struct ConfigDiagnostics {
  // Failed when a setting can't be used: "PATH: key = "value": why", naming
  // the file, the key and the value. Start-up says it and ends with status 1.
  Error Invalid;
  // When there is nothing to do (Config::Empty()): why, in plain words, as
  // one line "norwik: PATH: ..." with its line feed. Start-up prints it
  // before it ends with status 0.
  std::string QuietReason;
  // What was read but not used, or looks like a slip, one line each
  // ("norwik: PATH: [domain<x>] skipped: no domain", "... domian: unknown
  // key", "... ip_url: repeated; the first value is used", a prefix that
  // holds the domain, a full-width "＝"), with line feeds. Start-up prints
  // them whenever it goes on to run, and before the line that ends it when
  // it does not; a file written as documented has none.
  std::vector<std::string> Notes;
  // What start-up says whatever `verbose` says, when it goes on to run: a
  // file that holds a secret and that others may read ("norwik: PATH:
  // readable by others (mode 0644) and holds a secret; chmod 600 PATH").
  std::vector<std::string> Warnings;
};

// A configuration read, and what is said about it.
struct LoadedConfig {
  Config Value;
  ConfigDiagnostics Said;
};

// Whether `host` is the push service's own for `type` (qyapi.weixin.qq.com
// for WeCom, ntfy.sh for ntfy, ...), in any letter case; never for a
// webhook, whose every host is its owner's.
bool IsPushServiceHost(PushChannelConfig::Type type, std::string_view host);

// The kinds of section: [common], [domain<NAME>], [push<NAME>].
enum class SectionKind { kCommon, kDomain, kPush };

// How a key's value is read: which of the configuration's parsers takes it,
// and what a value it refuses is told.
enum class ValueKind {
  kText,       // as it stands: its reader checks what it must
  kBool,       // true/false, 1/0, yes/no, on/off, in any letter case
  kUrlList,    // URLs, comma-separated, none empty
  kInterface,  // an interface name: 1 to 15 bytes, no "/" or white space
  kWhole,      // a whole number from Min to Max
};

// One key that a kind of section takes.
struct ConfigKey {
  const char* Name;
  SectionKind Kind;
  bool Secret;      // its value is a secret: the file must not be readable by others
  const char* Doc;  // what it holds, in a line
  ValueKind Value = ValueKind::kText;
  // kWhole: its range, and what a value outside it is told.
  int Min = 0;
  int Max = 0;
  const char* Range = nullptr;
};

// Every key the configuration reads, by section kind, in the order the
// documentation gives them: what the unknown-key notes, the hints, the
// readable-secret rule and the typed keys' parsing (ValueKind) are made
// from. A key not in it is an unknown key.
std::span<const ConfigKey> ConfigKeys();

// What reading a configuration learns from the system beside its text:
// ParseConfig itself opens, runs and looks up nothing, so tests give their
// own.
struct ConfigSystem {
  Language Lang = Language::kEnglish;  // of the notes and lines about the file
  // The file's permission bits (for the readable-secret warning); none when
  // unknown, and then no warning.
  std::optional<unsigned> FileMode;
  // $CREDENTIALS_DIRECTORY: a file below it is systemd's copy, its mode
  // systemd's.
  std::string CredentialsDirectory;
  // Whether the on_change program at a path may be run (trusted_program.h);
  // none: any absolute path is taken.
  std::function<Result<std::string>(const std::string&)> TrustedProgram;
  // Whether an interface of that name is there now; none: every one is.
  std::function<bool(const std::string&)> InterfaceExists;

  // This process's: the environment's language and credentials folder,
  // the mode of the file at `path`, the real checks.
  static ConfigSystem Of(const std::string& path);
};

// Reads `text`, a file's content, as the configuration at `path` (named in
// every line about it), asking `system` what it must: sections, keys and
// values as ConfigKeys lists them. Incomplete domain sections are passed
// over. Fails Invalid (for the first one): an api_url or api3_url that is
// not an https:// URL (the token must never travel in clear text), both
// credentials at once, a URL list with an empty member, an interface name
// that can't be one, a type other than A or AAAA, an ip6_host on an entry
// that is not AAAA or that is no interface identifier or MAC address, a
// boolean that is not one (true/false, 1/0, yes/no, on/off, any case), an
// unchanged_log other than always, hourly or never, a recheck_minutes that
// is not a whole number from 0 to 10080, an on_change that is not an
// executable file's absolute path or that others could change, a push
// channel of a type not listed, with events that do not list change, or
// with a url that can't deliver, more than kMaxPushChannels [push<NAME>]
// sections. A line that is not valid UTF-8,
// outside comment lines, fails Invalid before anything is read: "PATH: line
// N is not UTF-8 (saved as GBK? save the file as UTF-8)". Fills QuietReason,
// Notes and Warnings of the diagnostics, in the system's language.
LoadedConfig ParseConfig(std::string_view text, const std::string& path,
                         const ConfigSystem& system);

// Makes config.Sources from the source keys and gives every entry its
// source: an entry's own keys (DomainConfig::OwnSource) or else [common]'s,
// with the echo requests' interface (the entry's, else [common]'s). Entries
// whose source is the same (the same family, kind, URLs in the same order
// and interfaces) share one; IPv4's sources come first, each family's in
// the order of their first entries. A source of IPv6 entries that are all
// LAN hosts', with a prefix interface, reads that interface alone. So a
// file without a section's source keys has one source per family.
// ParseConfig calls it; a Config made by hand calls it once its entries
// are in.
void PlaceSources(Config& config);

// Reads the INI file at `path` and parses it with this process's system
// (ConfigSystem::Of). A file that can't be read gives a Config with empty
// fields and QuietReason saying why; when it does not exist, followed by
// `missingHint` (start-up's advice for the default path).
LoadedConfig GetIniConfig(const std::string& path, const std::string& missingHint = "");

}  // namespace norwik

#endif  // NORWIK_NORWIK_CONFIG_H_
