#include "norwik/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "norwik/providers/dnspod/row.h"
#include "norwik/providers/table.h"
#include "norwik/testing/scoped_env.h"
#include "norwik/testing/temp_dir.h"

namespace norwik {
namespace {

using Domains = std::vector<DomainConfig>;

// Where the texts that the tests parse are said to come from.
constexpr char kPath[] = "/etc/norwik/norwik.ini";

// What DNSPod's row made of a file's keys; none (an empty one) when the
// file gives no complete credential.
DnspodSettings dnspod(const Config& config) {
  if (!config.Provider.Settings) return {};
  return static_cast<const DnspodSettings&>(*config.Provider.Settings);
}

// `text` read as the file at kPath, with `system` for what the file is
// beside its text (by default no mode, every interface there, any program).
LoadedConfig parse(std::string_view text, const ConfigSystem& system = {}) {
  return ParseConfig(text, kPath, system);
}

TEST(ConfigTest, ReadsCredentialAndDomainSections) {
  struct Case {
    const char* what;
    std::string text;
    std::string wantToken;
    Domains wantDomains;
  };
  const Case kCases[] = {
      {"complete",
       "[common]\nid=123\ntoken=abc\n[domain<1>]\ndomain=example.com\nprefix=home",
       "123,abc",
       {{{"example.com", "home"}}}},
      {"credential outside common",
       "id=1\ntoken=t\n[domain<1>]\ndomain=d.com\nprefix=p",
       "",
       {{{"d.com", "p"}}}},
      {"missing token",
       "[common]\nid=1\n[domain<1>]\ndomain=d.com\nprefix=p",
       "",
       {{{"d.com", "p"}}}},
      {"Common is not common", "[Common]\nid=1\ntoken=t", "", {}},
      {"quoted token", "[common]\nid=\"1\"\ntoken=\"t t\"", "1,t t", {}},
      {"domain sections in file order, others ignored",
       "[domain<b>]\ndomain=b.com\nprefix=x\n[Domain<1>]\ndomain=c.com\nprefix=x\n"
       "[domain<>]\ndomain=c.com\nprefix=x\n[domain<1>x]\ndomain=c.com\nprefix=x\n"
       "[domain<a><b>]\ndomain=a.com\nprefix=y",
       "",
       {{{"b.com", "x"}}, {{"a.com", "y"}}}},
      {"incomplete sections passed over",
       "[domain<1>]\ndomain=a.com\n[domain<2>]\nprefix=p\n[domain<3>]\ndomain=c.com\nprefix=\"\"\n"
       "[domain<4>]\ndomain=d.com\nprefix=p",
       "",
       {{{"d.com", "p"}}}},
      {"identical entries kept twice",
       "[domain<1>]\ndomain=a.com\nprefix=p\n[domain<2>]\ndomain=a.com\nprefix=p",
       "",
       {{{"a.com", "p"}}, {{"a.com", "p"}}}},
      {"repeated header merges, first value wins",
       "[domain<1>]\ndomain=a.com\n[common]\nid=1\n[domain<1>]\nprefix=p\ndomain=b.com",
       "",
       {{{"a.com", "p"}}}},
      {"byte-order mark loses the common header",
       "\xEF\xBB\xBF[common]\nid=1\ntoken=t\n[domain<1>]\ndomain=a.com\nprefix=p",
       "",
       {{{"a.com", "p"}}}},
      {"byte-order mark before a blank line is harmless",
       "\xEF\xBB\xBF\n[common]\nid=1\ntoken=t",
       "1,t",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LoadedConfig config = parse(c.text);
    EXPECT_EQ(c.wantToken, dnspod(config.Value).LoginToken);
    EXPECT_EQ(c.wantDomains, config.Value.DomainList);
    EXPECT_EQ(c.wantToken.empty() || c.wantDomains.empty(), config.Value.Empty());
  }
}

TEST(ConfigTest, ServiceUrlsDefaultWhenAbsentOrEmpty) {
  struct Case {
    const char* what;
    std::string text;
    std::string wantApi;
    std::string wantIp;
  };
  const Case kCases[] = {
      {"absent", "[common]\nid=1\ntoken=t", kDefaultApiUrl, kDefaultIpUrl},
      {"empty", "[common]\nid=1\ntoken=t\napi_url=\"\"\nip_url=\"\"", kDefaultApiUrl,
       kDefaultIpUrl},
      {"set, trailing slash dropped",
       "[common]\nid=1\ntoken=t\napi_url=https://api.dnspod.com/\nip_url=http://127.0.0.1:8080/",
       "https://api.dnspod.com", "http://127.0.0.1:8080/"},
      {"only in common", "api_url=https://x\n[common]\nid=1\ntoken=t\n[other]\nip_url=https://y",
       kDefaultApiUrl, kDefaultIpUrl},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LoadedConfig config = parse(c.text);
    EXPECT_EQ(c.wantApi, dnspod(config.Value).ApiUrl);
    EXPECT_EQ(std::vector<std::string>{c.wantIp}, config.Value.IpUrls);
  }
}

TEST(ConfigTest, ApiUrlMustBeHttps) {
  struct Case {
    std::string apiUrl;
    bool wantInvalid;
  };
  const Case kCases[] = {
      {"https://dnsapi.cn", false},
      {"HTTPS://dnsapi.cn/", false},
      {"http://dnsapi.cn", true},
      {"dnsapi.cn", true},
      {"ftp://dnsapi.cn", true},
      {"https:/dnsapi.cn", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.apiUrl);
    LoadedConfig config = parse("[common]\nid=1\ntoken=t\napi_url=" + c.apiUrl + "\n");
    if (c.wantInvalid) {
      EXPECT_EQ(std::string(kPath) + ": api_url = \"" + c.apiUrl +
                    "\": the API takes the token, so it must be an https:// URL",
                config.Said.Invalid.Text());
    } else {
      EXPECT_FALSE(config.Said.Invalid.Failed());
    }
  }
}

TEST(ConfigTest, VerboseAddressEventsAndRecheckKeys) {
  struct Case {
    std::string lines;
    bool wantVerbose;
    int wantRecheck;
    std::string wantInvalid;  // the key = "value" part, "" when valid
  };
  const Case kCases[] = {
      {"", false, 0, ""},
      {"verbose = \"\"\nrecheck_minutes = \"\"", false, 0, ""},
      {"verbose = true", true, 0, ""},
      {"verbose = TRUE", true, 0, ""},
      {"verbose = On", true, 0, ""},
      {"verbose = yes", true, 0, ""},
      {"verbose = 1", true, 0, ""},
      {"verbose = false", false, 0, ""},
      {"verbose = Off", false, 0, ""},
      {"verbose = NO", false, 0, ""},
      {"verbose = 0", false, 0, ""},
      {"verbose = maybe", false, 0,
       "verbose = \"maybe\": must be true or false (or yes/no, on/off, 1/0)"},
      {"verbose = 2", false, 0, "verbose = \"2\": must be true or false (or yes/no, on/off, 1/0)"},
      {"recheck_minutes = 10", false, 10, ""},
      {"recheck_minutes = 0", false, 0, ""},
      {"recheck_minutes = 10080", false, 10080, ""},
      {"recheck_minutes = 10081", false, 0,
       "recheck_minutes = \"10081\": must be a whole number of minutes from 0 to 10080"},
      {"recheck_minutes = -1", false, 0,
       "recheck_minutes = \"-1\": must be a whole number of minutes from 0 to 10080"},
      {"recheck_minutes = 5m", false, 0,
       "recheck_minutes = \"5m\": must be a whole number of minutes from 0 to 10080"},
      {"recheck_minutes = 1.5", false, 0,
       "recheck_minutes = \"1.5\": must be a whole number of minutes from 0 to 10080"},
      // address_events follows verbose's rules, and leaves it alone.
      {"address_events = Yes", false, 0, ""},
      {"address_events = sometimes", false, 0,
       "address_events = \"sometimes\": must be true or false (or yes/no, on/off, 1/0)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines);
    LoadedConfig config = parse("[common]\nid=1\ntoken=t\n" + c.lines + "\n");
    EXPECT_EQ(c.wantVerbose, config.Value.Verbose);
    EXPECT_EQ(c.wantRecheck, config.Value.RecheckMinutes);
    EXPECT_EQ(c.lines == "address_events = Yes", config.Value.AddressEvents);
    EXPECT_EQ(!c.wantInvalid.empty(), config.Said.Invalid.Failed());
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
  }
}

TEST(ConfigTest, AddressFamilyKeys) {
  struct Case {
    std::string common;  // lines of [common]
    std::string type;    // the type line of the one domain section
    std::vector<std::string> wantIpUrls;
    std::vector<std::string> wantIp6Urls;
    std::string wantInterface;
    std::string wantInterface6;
    std::string wantType;
    std::string wantInvalid;  // after "PATH: ", "" when valid
  };
  const std::vector<std::string> v4{kDefaultIpUrl};
  const std::vector<std::string> v6{kDefaultIp6Url};
  const Case kCases[] = {
      {"", "", v4, v6, "", "", "A", ""},
      {"", "type = AAAA", v4, v6, "", "", "AAAA", ""},
      {"", "type = aaaa", v4, v6, "", "", "AAAA", ""},
      {"", "type = a", v4, v6, "", "", "A", ""},
      {"", "type = \"\"", v4, v6, "", "", "A", ""},
      {"", "type = MX", v4, v6, "", "", "A", "[domain<1>] type = \"MX\": must be A or AAAA"},
      {"", "type = AAAA6", v4, v6, "", "", "A",
       "[domain<1>] type = \"AAAA6\": must be A or AAAA"},
      {"ip_url = https://a.test/, http://b.test:8080/x ,https://c.test", "",
       {"https://a.test/", "http://b.test:8080/x", "https://c.test"}, v6, "", "", "A", ""},
      {"ip6_url = https://a6.test/,https://b6.test/", "", v4,
       {"https://a6.test/", "https://b6.test/"}, "", "", "A", ""},
      {"ip_url = https://a.test/,,https://c.test/", "", v4, v6, "", "", "A",
       "ip_url = \"https://a.test/,,https://c.test/\": a URL of the comma-separated list is "
       "empty"},
      {"ip6_url = https://a6.test/,", "", v4, v6, "", "", "A",
       "ip6_url = \"https://a6.test/,\": a URL of the comma-separated list is empty"},
      {"ip_interface = ppp0\nip6_interface = eth0.100", "", v4, v6, "ppp0", "eth0.100", "A", ""},
      {"ip6_interface = abcdefghijklmno", "", v4, v6, "", "abcdefghijklmno", "A", ""},
      {"ip6_interface = abcdefghijklmnop", "", v4, v6, "", "abcdefghijklmnop", "A",
       "ip6_interface = \"abcdefghijklmnop\": an interface name is 1 to 15 bytes without \"/\" "
       "or white space"},
      {"ip_interface = ../eth0", "", v4, v6, "../eth0", "", "A",
       "ip_interface = \"../eth0\": an interface name is 1 to 15 bytes without \"/\" or white "
       "space"},
      {"ip_interface = \"eth 0\"", "", v4, v6, "eth 0", "", "A",
       "ip_interface = \"eth 0\": an interface name is 1 to 15 bytes without \"/\" or white "
       "space"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.common + " | " + c.type);
    LoadedConfig config = parse("[common]\nid=1\ntoken=t\n" + c.common +
                                "\n[domain<1>]\ndomain=a.com\nprefix=home\n" + c.type + "\n");
    EXPECT_EQ(c.wantIpUrls, config.Value.IpUrls);
    EXPECT_EQ(c.wantIp6Urls, config.Value.Ip6Urls);
    EXPECT_EQ(c.wantInterface, config.Value.IpInterface);
    EXPECT_EQ(c.wantInterface6, config.Value.Ip6Interface);
    EXPECT_EQ(!c.wantInvalid.empty(), config.Said.Invalid.Failed());
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
    if (c.wantInvalid.empty()) {
      ASSERT_EQ(1u, config.Value.DomainList.size());
      EXPECT_EQ(c.wantType, RecordTypeName(config.Value.DomainList[0].Record.Type));
    }
  }
}

// The record keys of a section (ttl, line) and the sources its entries get:
// a section's own source keys make its source alone, ip_url_interface
// applies to the echo URLs in effect, and entries of the same source share
// it.
TEST(ConfigTest, EntryRecordKeysAndSources) {
  struct Entry {
    int ttl;
    std::string line;
    size_t source;
  };
  struct Case {
    const char* what;
    std::string text;  // after [common]'s credential
    std::vector<Entry> wantEntries;
    std::vector<SourceSpec> wantSources;
    std::string wantInvalid;  // after "PATH: ", "" when valid
  };
  const std::vector<std::string> v4{kDefaultIpUrl};
  const std::vector<std::string> v6{kDefaultIp6Url};
  const std::string a = "domain=a.com\nprefix=home\n";
  const Case kCases[] = {
      {"no section keys: one source",
       "[domain<1>]\n" + a + "[domain<2>]\n" + a + "line = 电信\n",
       {{0, "", 0}, {0, "电信", 0}},
       {{.Urls = v4}},
       ""},
      {"two uplinks, one name on two lines",
       "[domain<t>]\n" + a + "line = 电信\nip_interface = ppp0\nttl = 120\n[domain<u>]\n" + a +
           "line = 联通\nip_interface = ppp1\n",
       {{120, "电信", 0}, {0, "联通", 1}},
       {{.What = SourceSpec::kInterface, .Interface = "ppp0", .Index = 0},
        {.What = SourceSpec::kInterface, .Interface = "ppp1", .Index = 1}},
       ""},
      {"a section's keys alone: [common]'s interface is not taken",
       "ip_interface = ppp0\n[domain<1>]\n" + a + "[domain<2>]\n" + a +
           "ip_url = https://e.test/\n[domain<3>]\n" + a + "ip_interface = ppp0\n",
       {{0, "", 0}, {0, "", 1}, {0, "", 0}},
       {{.What = SourceSpec::kInterface, .Interface = "ppp0", .Index = 0},
        {.Urls = {"https://e.test/"}, .Index = 1}},
       ""},
      {"ip_url_interface applies to the URLs in effect",
       "ip_url = https://e.test/\n[domain<1>]\n" + a + "[domain<2>]\n" + a +
           "ip_url_interface = wan2\n",
       {{0, "", 0}, {0, "", 1}},
       {{.Urls = {"https://e.test/"}, .Index = 0},
        {.Urls = {"https://e.test/"}, .UrlInterface = "wan2", .Index = 1}},
       ""},
      {"[common]'s ip_url_interface",
       "ip_url_interface = wan2\n[domain<1>]\n" + a,
       {{0, "", 0}},
       {{.Urls = v4, .UrlInterface = "wan2"}},
       ""},
      {"IPv4's sources first, then IPv6's",
       "[domain<6>]\n" + a + "type = AAAA\nip6_interface = ppp1\n[domain<4>]\n" + a,
       {{0, "", 1}, {0, "", 0}},
       {{.Urls = v4, .Index = 0},
        {.What = SourceSpec::kInterface,
         .Family = IpFamily::kIpv6,
         .Interface = "ppp1",
         .Index = 1}},
       ""},
      {"a LAN host's own prefix interface",
       "[domain<h>]\n" + a + "type = AAAA\nip6_host = ::10\nip6_prefix_interface = br-lan\n",
       {{0, "", 0}},
       {{.What = SourceSpec::kPrefixInterface,
         .Family = IpFamily::kIpv6,
         .Interface = "br-lan",
         .PrefixInterface = "br-lan"}},
       ""},
      {"the longest ttl",
       "[domain<1>]\n" + a + "ttl = 604800\n",
       {{604800, "", 0}},
       {{.Urls = v4}},
       ""},
      {"ttl 0",
       "[domain<1>]\n" + a + "ttl = 0\n",
       {},
       {},
       "[domain<1>] ttl = \"0\": must be a whole number of seconds from 1 to 604800"},
      {"ttl too long",
       "[domain<1>]\n" + a + "ttl = 604801\n",
       {},
       {},
       "[domain<1>] ttl = \"604801\": must be a whole number of seconds from 1 to 604800"},
      {"ttl not a number",
       "[domain<1>]\n" + a + "ttl = 10m\n",
       {},
       {},
       "[domain<1>] ttl = \"10m\": must be a whole number of seconds from 1 to 604800"},
      {"an IPv6 key in an A entry",
       "[domain<1>]\n" + a + "ip6_interface = ppp0\n",
       {},
       {},
       "[domain<1>] ip6_interface = \"ppp0\": an A entry's source keys are ip_url, ip_interface "
       "and ip_url_interface"},
      {"an IPv4 key in an AAAA entry",
       "[domain<1>]\n" + a + "type = AAAA\nip_url = https://e.test/\n",
       {},
       {},
       "[domain<1>] ip_url = \"https://e.test/\": an AAAA entry's source keys are ip6_url, "
       "ip6_interface, ip6_prefix_interface and ip6_url_interface"},
      {"a section's interface that can't be one",
       "[domain<1>]\n" + a + "ip_url_interface = a/b\n",
       {},
       {},
       "[domain<1>] ip_url_interface = \"a/b\": an interface name is 1 to 15 bytes without \"/\" "
       "or white space"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const LoadedConfig config = parse("[common]\nid=1\ntoken=t\n" + c.text);
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
    if (!c.wantInvalid.empty()) continue;
    ASSERT_EQ(c.wantEntries.size(), config.Value.DomainList.size());
    for (size_t i = 0; i < c.wantEntries.size(); ++i) {
      const DomainConfig& got = config.Value.DomainList[i];
      EXPECT_EQ(c.wantEntries[i].ttl, got.Record.Ttl) << i;
      EXPECT_EQ(c.wantEntries[i].line, got.Record.Line) << i;
      EXPECT_EQ(c.wantEntries[i].source, got.Source) << i;
    }
    EXPECT_EQ(c.wantSources, config.Value.Sources);
    EXPECT_TRUE(config.Said.Notes.empty()) << config.Said.Notes.front();
  }
}

// [common] provider names the row that reads the credential, in any letter
// case; an unknown one, or another provider's key, is an invalid setting
// that names the key and never a value.
TEST(ConfigTest, ChoosesTheProviderByName) {
  struct Case {
    const char* what;
    std::string common;        // lines of [common]
    std::string wantProvider;  // the row's name; "" for none
    std::string wantInvalid;   // after "PATH: ", "" when valid
  };
  const Case kCases[] = {
      {"none named: DNSPod", "id = 1\ntoken = t\n", "dnspod", ""},
      {"named in capitals", "provider = DNSPod\nid = 1\ntoken = t\n", "dnspod", ""},
      {"unknown", "provider = route53\nid = 1\ntoken = t\n", "",
       "provider = \"route53\": must be one of " +
           [] {
             std::string known;
             for (const ProviderRow& r : Providers())
               known += (known.empty() ? "" : ", ") + std::string(r.Name);
             return known;
           }()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const LoadedConfig config =
        parse("[common]\n" + c.common + "[domain<1>]\ndomain = a.com\nprefix = home\n");
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
    EXPECT_EQ(c.wantProvider,
              config.Value.Provider.Row ? std::string(config.Value.Provider.Row->Name) : "");
  }
}

// Every typed key of the table is read by its kind's parser: a value that
// the parser refuses is the invalid setting, naming the key and the value.
TEST(ConfigTest, EveryTypedKeyRefusesWhatItsParserRefuses) {
  int typed = 0;
  for (const ConfigKey& key : ConfigKeys()) {
    if (key.Value == ValueKind::kText) continue;
    ++typed;
    std::vector<std::pair<std::string, std::string>> bad;  // value, why
    switch (key.Value) {
      case ValueKind::kBool:
        bad = {{"maybe", "must be true or false (or yes/no, on/off, 1/0)"}};
        break;
      case ValueKind::kUrlList:
        bad = {{"https://a.test/,,https://b.test/", "a URL of the comma-separated list is empty"}};
        break;
      case ValueKind::kInterface:
        bad = {{"a/b", "an interface name is 1 to 15 bytes without \"/\" or white space"},
               {"sixteen-bytes-xx",
                "an interface name is 1 to 15 bytes without \"/\" or white space"}};
        break;
      case ValueKind::kWhole:
        bad = {{std::to_string(key.Max + 1), key.Range},
               {std::to_string(key.Min - 1), key.Range},
               {"12x", key.Range}};
        break;
      case ValueKind::kText:
        break;
    }
    const bool common = key.Kind == SectionKind::kCommon;
    const std::string type = std::string(key.Name).starts_with("ip6") ? "AAAA" : "A";
    for (const auto& [value, why] : bad) {
      SCOPED_TRACE(std::string(key.Name) + " = " + value);
      const std::string line = std::string(key.Name) + " = " + value + "\n";
      const LoadedConfig config = parse("[common]\nid=1\ntoken=t\n" + (common ? line : "") +
                                        "[domain<1>]\ndomain=a.com\nprefix=home\ntype=" + type +
                                        "\n" + (common ? "" : line));
      EXPECT_EQ(std::string(kPath) + ": " + (common ? "" : "[domain<1>] ") + key.Name + " = \"" +
                    value + "\": " + why,
                config.Said.Invalid.Text());
    }
  }
  EXPECT_GT(typed, 0);
}

// A LAN host's entry: ip6_host in an AAAA section, the prefix from
// ip6_prefix_interface or the family's own address.
TEST(ConfigTest, HostEntryKeys) {
  struct Case {
    std::string common;   // more lines of [common]
    std::string section;  // lines of the one domain section after domain and prefix
    std::string wantHost;  // the identifier as an address; "" for none
    bool wantHostsOnly;
    std::string wantInvalid;  // after "PATH: ", "" when valid
  };
  const Case kCases[] = {
      {"", "type = AAAA\nip6_host = ::10", "::10", false, ""},
      // (An interface that is there, or start-up would note its absence.)
      {"ip6_prefix_interface = lo", "type = AAAA\nip6_host = 00:11:32:12:34:56",
       "::211:32ff:fe12:3456", true, ""},
      {"ip6_prefix_interface = lo", "type = AAAA", "", false, ""},
      {"", "type = AAAA\nip6_host = \"\"", "", false, ""},
      {"", "ip6_host = ::10", "", false,
       "[domain<1>] ip6_host = \"::10\": only an entry of type AAAA takes a host"},
      {"", "type = AAAA\nip6_host = 2001:db8::10", "", false,
       "[domain<1>] ip6_host = \"2001:db8::10\": an interface identifier has its top 64 bits "
       "zero (::1234)"},
      {"", "type = AAAA\nip6_host = 00:11:32:12:34", "", false,
       "[domain<1>] ip6_host = \"00:11:32:12:34\": an interface identifier is written as an "
       "IPv6 address (::1234) or a MAC address (00:11:32:12:34:56)"},
      {"ip6_prefix_interface = br/lan", "type = AAAA\nip6_host = ::10", "", false,
       "ip6_prefix_interface = \"br/lan\": an interface name is 1 to 15 bytes without \"/\" or "
       "white space"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.common + " | " + c.section);
    LoadedConfig config = parse("[common]\nid=1\ntoken=t\n" + c.common +
                                "\n[domain<1>]\ndomain=a.com\nprefix=nas\n" + c.section + "\n");
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
    if (!c.wantInvalid.empty()) continue;
    ASSERT_EQ(1u, config.Value.DomainList.size());
    const std::optional<HostIdentifier>& host = config.Value.DomainList[0].Host;
    EXPECT_EQ(c.wantHost, host ? FormatIpv6(host->Bits) : "");
    EXPECT_EQ(!c.wantHost.empty(), config.Value.HasHosts());
    EXPECT_EQ(c.wantHostsOnly, config.Value.HostsOnlyIpv6());
    EXPECT_TRUE(config.Said.Notes.empty()) << config.Said.Notes[0];
  }
}

TEST(ConfigTest, PushChannelKeys) {
  struct Case {
    std::string section;  // the lines of [push<x>]
    std::string wantInvalid;  // after "PATH: ", "" when valid
    PushChannelConfig::Type wantType = PushChannelConfig::kWebhook;
    bool wantFailures = false;
    bool wantStart = false;
  };
  const Case kCases[] = {
      {"type = wecom\nurl = https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=K", "",
       PushChannelConfig::kWecom},
      {"type = DingTalk\nurl = https://oapi.dingtalk.com/robot/send?access_token=T\n"
       "secret = SEC1\nevents = change, failure",
       "", PushChannelConfig::kDingtalk, true},
      {"type = feishu\nurl = https://open.feishu.cn/open-apis/bot/v2/hook/ID\nsecret = S", "",
       PushChannelConfig::kFeishu},
      {"type = telegram\nurl = https://api.telegram.org/botT/sendMessage\nchat_id = -100", "",
       PushChannelConfig::kTelegram},
      {"type = bark\nurl = https://api.day.app/KEY\nevents = failure,change", "",
       PushChannelConfig::kBark, true},
      {"type = slack\nurl = https://x.test/",
       "[push<x>] type = \"slack\": must be wecom, "
       "dingtalk, feishu, serverchan, bark, ntfy, telegram or webhook"},
      {"type = ntfy", "[push<x>] url: missing"},
      // The url holds the service's key: never shown.
      {"type = ntfy\nurl = http://ntfy.sh/secret-topic", "[push<x>] url: must be an https:// URL"},
      {"type = bark\nurl = https://api.day.app/KEY\nsecret = S",
       "[push<x>] secret: only dingtalk and feishu channels are signed"},
      {"type = telegram\nurl = https://api.telegram.org/botT/sendMessage",
       "[push<x>] chat_id: a telegram channel needs its chat"},
      {"type = webhook\nurl = https://h.test/\nchat_id = 5",
       "[push<x>] chat_id: only a telegram channel has one"},
      {"type = webhook\nurl = https://h.test/\nevents = failure",
       "[push<x>] events = \"failure\": must list change, and may add failure and start"},
      {"type = webhook\nurl = https://h.test/\nevents = change, everything",
       "[push<x>] events = \"change, everything\": must list change, and may add failure and "
       "start"},
      {"type = ntfy\nurl = https://ntfy.sh/t\nevents = start, change", "", PushChannelConfig::kNtfy,
       false, true},
      // A url that no delivery could get past is refused at start, by its
      // fault, never by its value.
      {"type = wecom\nurl = https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=secret-topic 2",
       "[push<x>] url: holds white space"},
      {"type = ntfy\nurl = https://ntfy.sh/secret-\xe3\x80\x80topic",
       "[push<x>] url: holds white space"},
      {"type = ntfy\nurl = https://-x.test/secret-topic", "[push<x>] url: has no valid host name"},
      {"type = ntfy\nurl = https://:8080/secret-topic", "[push<x>] url: has no valid host name"},
      {"type = ntfy\nurl = https://ex!ample.test/secret-topic",
       "[push<x>] url: has no valid host name"},
      // What libcurl takes as a host, and a relay that adds the key itself.
      {"type = ntfy\nurl = https://my_ntfy:8080/topic", "", PushChannelConfig::kNtfy},
      {"type = ntfy\nurl = https://推送.example.com/topic", "", PushChannelConfig::kNtfy},
      {"type = wecom\nurl = https://relay.example.com/wecom/abc", "", PushChannelConfig::kWecom},
      {"type = ntfy\nurl = https://ntfy.example.com/?auth=xyz", "", PushChannelConfig::kNtfy},
      {"type = wecom\nurl = https://qyapi.weixin.qq.com/cgi-bin/webhook/send?secret-topic",
       "[push<x>] url: lacks the service's key (?key=…)"},
      {"type = dingtalk\nurl = https://oapi.dingtalk.com/robot/send?access_token=",
       "[push<x>] url: lacks the service's key (?access_token=…)"},
      {"type = feishu\nurl = https://open.feishu.cn/open-apis/bot/v2/hook/",
       "[push<x>] url: lacks the service's key (/hook/…)"},
      {"type = serverchan\nurl = https://sctapi.ftqq.com/.send",
       "[push<x>] url: lacks the service's key (/….send)"},
      {"type = serverchan\nurl = https://sctapi.ftqq.com/SCT1.send", "",
       PushChannelConfig::kServerchan},
      {"type = telegram\nurl = https://api.telegram.org/sendMessage\nchat_id = 1",
       "[push<x>] url: lacks the service's key (/bot…/sendMessage)"},
      {"type = bark\nurl = https://api.day.app/", "[push<x>] url: lacks the service's key (/KEY)"},
      {"type = ntfy\nurl = https://ntfy.sh", "[push<x>] url: lacks the service's key (/TOPIC)"},
      {"type = webhook\nurl = https://user:pw@[2001:db8::1]:8443", "", PushChannelConfig::kWebhook},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.section);
    LoadedConfig config = parse(
        "[common]\nid=1\ntoken=t\n[domain<1>]\ndomain=a.com\nprefix=p\n[push<x>]\n" + c.section);
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
    EXPECT_EQ(std::string::npos, config.Said.Invalid.Text().find("secret-topic"));
    if (!c.wantInvalid.empty()) continue;
    ASSERT_EQ(1u, config.Value.PushChannels.size());
    EXPECT_EQ("push<x>", config.Value.PushChannels[0].Name);
    EXPECT_EQ(c.wantType, config.Value.PushChannels[0].What);
    EXPECT_EQ(c.wantFailures, config.Value.PushChannels[0].Failures);
    EXPECT_EQ(c.wantStart, config.Value.PushChannels[0].Start);
    EXPECT_TRUE(config.Said.Notes.empty()) << config.Said.Notes[0];
  }
}

TEST(ConfigTest, OneNameMayHaveAnEntryPerType) {
  LoadedConfig config = parse(
      "[common]\nid=1\ntoken=t\n[domain<v4>]\ndomain=a.com\nprefix=home\n"
      "[domain<v6>]\ndomain=a.com\nprefix=home\ntype=AAAA\n");
  EXPECT_EQ(Domains({{{"a.com", "home", RecordType::kA}},
                     {{"a.com", "home", RecordType::kAaaa}, std::nullopt, 1}}),
            config.Value.DomainList);
  // One source a family, as [common] gives it.
  EXPECT_EQ(
      (std::vector<SourceSpec>{{.Urls = {kDefaultIpUrl}, .Index = 0},
                               {.Family = IpFamily::kIpv6, .Urls = {kDefaultIp6Url}, .Index = 1}}),
      config.Value.Sources);
  EXPECT_TRUE(config.Value.HasFamily(IpFamily::kIpv4));
  EXPECT_TRUE(config.Value.HasFamily(IpFamily::kIpv6));
  config.Value.DomainList.pop_back();
  EXPECT_FALSE(config.Value.HasFamily(IpFamily::kIpv6));
}

// The shipped example: one active entry (the apex only as a comment), reasons
// and re-checks on.
TEST(ConfigTest, ExampleConfigurationIsSafeAndComplete) {
  LoadedConfig config = GetIniConfig(NORWIK_EXAMPLE_CONFIG);
  EXPECT_FALSE(config.Said.Invalid.Failed());
  EXPECT_EQ("123456,0123456789abcdef0123456789abcdef", dnspod(config.Value).LoginToken);
  EXPECT_EQ((std::vector<DomainConfig>{{{"example.com", "home"}}}), config.Value.DomainList);
  EXPECT_TRUE(config.Value.Verbose);
  EXPECT_EQ(10, config.Value.RecheckMinutes);
  EXPECT_EQ(kDefaultApiUrl, dnspod(config.Value).ApiUrl);
}

// Nothing to do is said in plain words: the first cause that applies.
TEST(ConfigTest, SaysWhyThereIsNothingToDo) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;  // after "norwik: PATH: "
  };
  const std::string domain = "\n[domain<home>]\ndomain=a.com\nprefix=home\n";
  const Case kCases[] = {
      {"no common", "id=1\ntoken=t" + domain, "no [common] section"},
      {"Common", "[Common]\nid=1\ntoken=t" + domain,
       "no [common] section: [Common] is not it, section names are case-sensitive"},
      {"byte-order mark", "\xEF\xBB\xBF[common]\nid=1\ntoken=t" + domain,
       "no [common] section: the file starts with a byte-order mark, which hides its first "
       "line; save it without one (as UTF-8 without BOM)"},
      {"no token", "[common]\nid=1" + domain, "no token in [common]"},
      {"no id", "[common]\ntoken=t" + domain, "no id in [common]"},
      {"neither", "[common]\nid=\ntoken=" + domain, "no id or token in [common]"},
      {"half of the API 3.0 pair", "[common]\nsecret_id=AKID" + domain,
       "no secret_key in [common]"},
      {"the other half", "[common]\nsecret_key=k" + domain, "no secret_id in [common]"},
      {"half of each pair", "[common]\nsecret_key=k\nid=1" + domain, "no token in [common]"},
      {"no domain section", "[common]\nid=1\ntoken=t\n",
       "no [domain<NAME>] section with a domain and a prefix"},
      {"misspelt key", "[common]\nid=1\ntoken=t\n[domain<home>]\ndomian=a.com\nprefix=home\n",
       "no complete [domain<NAME>] section: [domain<home>] has no domain (is \"domian\" meant?)"},
      {"no prefix", "[common]\nid=1\ntoken=t\n[domain<a>]\ndomain=a.com\n[domain<b>]\n",
       "no complete [domain<NAME>] section: [domain<a>] has no prefix; the zone's apex itself "
       "is prefix = @"},
      // The usual slips, each with its hint.
      {"misspelt token", "[common]\nid=1\ntokne=t" + domain,
       "no token in [common] (is \"tokne\" meant?)"},
      {"misspelt id", "[common]\nld=1\ntoken=t" + domain, "no id in [common] (is \"ld\" meant?)"},
      {"a far key is no guess", "[common]\nid=1\nlogin=t" + domain, "no token in [common]"},
      {"the console's ID,TOKEN", "[common]\ntoken=12345,abcdef" + domain,
       "no id in [common]: DNSPod's \"ID,TOKEN\" goes into two keys, id = ID and token = TOKEN"},
      {"empty prefix", "[common]\nid=1\ntoken=t\n[domain<a>]\ndomain=a.com\nprefix=\n",
       "no complete [domain<NAME>] section: [domain<a>] has no prefix; the zone's apex itself "
       "is prefix = @"},
      {"misspelt prefix", "[common]\nid=1\ntoken=t\n[domain<a>]\ndomain=a.com\nprefx=www\n",
       "no complete [domain<NAME>] section: [domain<a>] has no prefix (is \"prefx\" meant?); "
       "the zone's apex itself is prefix = @"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LoadedConfig config = parse(c.text);
    EXPECT_TRUE(config.Value.Empty());
    EXPECT_EQ(std::string("norwik: ") + kPath + ": " + c.want + "\n", config.Said.QuietReason);
  }
  EXPECT_EQ("", parse("[common]\nid=1\ntoken=t" + domain).Said.QuietReason);
  // A file that can't be read says why.
  testing::TempDir dir;
  EXPECT_EQ("norwik: " + dir.Path() + "/none.ini: does not exist; try -c\n",
            GetIniConfig(dir.Path() + "/none.ini", "; try -c").Said.QuietReason);
  EXPECT_EQ("norwik: " + dir.Path() + ": is a directory, not a file\n",
            GetIniConfig(dir.Path()).Said.QuietReason);
}

// The API 3.0 pair is the other credential; a file gives one of the two.
TEST(ConfigTest, SecretIdAndKeyAreTheOtherCredential) {
  const std::string domain = "\n[domain<home>]\ndomain=a.com\nprefix=home\n";
  LoadedConfig config =
      parse("[common]\nsecret_id=AKIDx\nsecret_key=k/ey\ncreate_missing=on" + domain);
  EXPECT_FALSE(config.Value.Empty());
  ASSERT_NE(nullptr, config.Value.Provider.Row);
  EXPECT_STREQ("dnspod", config.Value.Provider.Row->Name);
  EXPECT_EQ(DnspodSettings::kApi3, dnspod(config.Value).What);
  EXPECT_EQ("AKIDx", dnspod(config.Value).SecretId);
  EXPECT_EQ("k/ey", dnspod(config.Value).SecretKey);
  EXPECT_EQ("", dnspod(config.Value).LoginToken);
  EXPECT_EQ(kDefaultApi3Url, dnspod(config.Value).ApiUrl);
  EXPECT_TRUE(config.Value.CreateMissing);
  EXPECT_FALSE(config.Said.Invalid.Failed());

  // Both pairs: which one was meant can't be told. The values stay out of
  // the text: both are secrets.
  config = parse("[common]\nid=1\ntoken=tok\nsecret_id=AKIDx\nsecret_key=key" + domain);
  EXPECT_EQ(std::string(kPath) +
                ": [common] has both id + token and secret_id + secret_key: keep the one pair "
                "for the API to use",
            config.Said.Invalid.Text());

  // api3_url: https only, the trailing "/" dropped.
  EXPECT_EQ(std::string(kPath) +
                ": api3_url = \"http://x.test\": the API takes the token, so it must be an "
                "https:// URL",
            parse("[common]\nsecret_id=AKIDx\nsecret_key=k\napi3_url=http://x.test" + domain)
                .Said.Invalid.Text());
  EXPECT_EQ(
      "https://x.test",
      dnspod(
          parse("[common]\nsecret_id=AKIDx\nsecret_key=k\napi3_url=https://x.test/" + domain).Value)
          .ApiUrl);
  // A legacy file is read as before.
  config = parse("[common]\nid=1\ntoken=t" + domain);
  EXPECT_EQ(DnspodSettings::kLegacy, dnspod(config.Value).What);
  EXPECT_FALSE(config.Value.CreateMissing);
}

// What is in the file but not used, for the verbose start-up notes.
TEST(ConfigTest, NotesWhatItDoesNotUse) {
  LoadedConfig config = parse(
      "early = 1\n[common]\nid=1\ntoken=t\nip_url = https://a.test/\nip_url = https://b.test/\n"
      "tokne = x\n[domain<home>]\ndomain=a.com\nprefix=home\n[domain<nas>]\ndomian=a.com\n"
      "prefix=nas\n[dns]\nx=1\n");
  const std::string here = std::string("norwik: ") + kPath + ": ";
  EXPECT_EQ((std::vector<std::string>{
                here + "[domain<nas>] skipped: no domain (is \"domian\" meant?)\n",
                here + "early: stands before any [section] header, not read\n",
                here + "[common] tokne: unknown key\n",
                here + "[domain<nas>] domian: unknown key\n",
                here + "[dns]: unknown section, not read\n",
                here + "[common] ip_url: repeated; the first value is used\n",
            }),
            config.Said.Notes);
  EXPECT_EQ(std::vector<std::string>{"https://a.test/"}, config.Value.IpUrls);
  // The example file as it comes: only its placeholders to fill in.
  const std::string example = std::string("norwik: ") + NORWIK_EXAMPLE_CONFIG + ": ";
  EXPECT_EQ((std::vector<std::string>{
                example + "[common] id is still the example file's placeholder; put in your own "
                          "from DNSPod's console\n",
                example + "[common] token is still the example file's placeholder; put in your "
                          "own from DNSPod's console\n"}),
            GetIniConfig(NORWIK_EXAMPLE_CONFIG).Said.Notes);
}

// Slips in a file that still gives something to do: a note each, and none
// for a file written as documented.
TEST(ConfigTest, NotesTheUsualSlips) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> want;  // after "norwik: PATH: "
  };
  const std::string common = "[common]\nid=1\ntoken=t\n";
  const Case kCases[] = {
      {"as documented",
       common + "[domain<a>]\ndomain=example.com\nprefix=home\n[domain<b>]\ndomain=example.com\n"
                "prefix=@\n[domain<c>]\ndomain=example.com\nprefix=*.lan\n",
       {}},
      {"the whole name as prefix",
       common + "[domain<a>]\ndomain=example.com\nprefix=home.Example.com\n",
       {"[domain<a>] prefix = home.Example.com: the record would be "
        "home.Example.com.example.com; the prefix is the part before the domain (prefix = home)"}},
      {"the domain as prefix",
       common + "[domain<a>]\ndomain=example.com\nprefix=example.com\n",
       {"[domain<a>] prefix = example.com: the record would be example.com.example.com; the "
        "prefix is the part before the domain (prefix = @)"}},
      {"a name that only ends like it",
       common + "[domain<a>]\ndomain=example.com\nprefix=myexample.com\n",
       {}},
      {"full-width equals and colon",
       "[common]\nid=1\ntoken ＝ t\n[domain<a>]\ndomain=example.com\nprefix=home\nrecheck：5\n"
       "type = A ; note：ok\n",
       {"line 3 has a full-width ＝ (U+FF1D) after \"token\" where \"=\" belongs, so its key and "
        "value run together",
        "line 7 has a full-width ： (U+FF1A) after \"recheck\" where \"=\" belongs, so its key "
        "and value run together"}},
      // What follows the sign, a url with its key here, is never shown.
      {"a push url after a full-width equals",
       common + "[domain<a>]\ndomain=example.com\nprefix=home\n[push<w>]\ntype=webhook\n"
                "url＝https://hooks.example/SECRETKEY?format=json\n",
       {"line 9 has a full-width ＝ (U+FF1D) after \"url\" where \"=\" belongs, so its key and "
        "value run together"}},
      {"the pair in the token",
       "[common]\nid=1\ntoken=1,abc\n[domain<a>]\ndomain=example.com\nprefix=home\n",
       {"[common] token holds a comma: DNSPod's \"ID,TOKEN\" goes into two keys, id = ID and "
        "token = TOKEN"}},
      {"Chinese quotes",
       "[common]\nid=1\ntoken=“abc”\n[domain<a>]\ndomain=example.com\nprefix=‘home’\n",
       {"[common] token: the value is in Chinese quotes, which become part of it; write it in "
        "\" \" or without quotes",
        "[domain<a>] prefix: the value is in Chinese quotes, which become part of it; write it in "
        "\" \" or without quotes"}},
      {"a domain written as a URL",
       common + "[domain<a>]\ndomain=https://Example.com:443/x\nprefix=home\n",
       {"[domain<a>] domain = https://Example.com:443/x: a domain is the zone's name alone, "
        "without a scheme, path or port (domain = Example.com)"}},
      {"a comment after a value",
       common + "[domain<a>]\ndomain=example.com\nprefix=home  # 家里\n",
       {"[domain<a>] prefix = home  # 家里: a comment must stand on a line of its own; the value "
        "is read as it stands, comment included"}},
      {"an interface that is not there",
       common + "ip_interface = nosuch0\nip6_interface = lo\n"
                "[domain<a>]\ndomain=example.com\nprefix=home\n",
       {"ip_interface = nosuch0: there is no such interface now; norwik reads it once it appears "
        "(a PPPoE link not yet up, say)"}},
      {"a quoted push url with a space before it",
       common + "[domain<a>]\ndomain=example.com\nprefix=home\n[push<w>]\ntype=ntfy\n"
                "url=\" https://ntfy.sh/t\"\n",
       {"[push<w>] url: the quotes hold a space before the address; take the space out"}},
      {"an unknown key with a value after a space",
       common + "[domain<a>]\ndomain=example.com\nprefix=home\n[push<w>]\ntype=webhook\n"
                "url=https://hooks.example/x\nuurl https://hooks.example/SECRETKEY?f=json\n",
       {"[push<w>] uurl…: unknown key"}},
      {"an empty prefix beside a good entry",
       common + "[domain<a>]\ndomain=example.com\nprefix=home\n[domain<b>]\ndomain=example.com\n",
       {"[domain<b>] skipped: no prefix; the zone's apex itself is prefix = @"}},
  };
  // lo is there, and no other interface.
  ConfigSystem system;
  system.InterfaceExists = [](const std::string& name) { return name == "lo"; };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const LoadedConfig config = parse(c.text, system);
    EXPECT_FALSE(config.Value.Empty()) << config.Said.QuietReason;
    std::vector<std::string> notes;
    for (const std::string& note : config.Said.Notes) {
      const std::string here = std::string("norwik: ") + kPath + ": ";
      ASSERT_TRUE(note.starts_with(here) && note.ends_with("\n")) << note;
      notes.push_back(note.substr(here.size(), note.size() - here.size() - 1));
    }
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, notes);
  }
}

// A file saved in another encoding (GBK, by Windows Notepad) is refused at
// once, by line, before any of its bytes can reach a log line or a request;
// comments may hold anything.
TEST(ConfigTest, RefusesALineThatIsNotUtf8) {
  const std::string good = "[common]\nid=1\ntoken=t\n[domain<a>]\ndomain=example.com\n";
  struct Case {
    std::string text;
    int line;  // 0: accepted
  };
  const Case kCases[] = {
      {good + "prefix = h\xe9me\n", 6},                          // a value
      {"\n\n" + good + "prefix=home\n[domain<\xbc\xd2>]\n", 9},  // a section (家 in GBK)
      {good + "prefix=home\nt\xd2pe = A\n", 7},                  // a key
      {good + "prefix=home\n\xff\n", 7},                         // a line the reader skips
      {good + "prefix=home\n# \xd7\xa2\xca\xcd\n; \xff\n", 0},   // comments
      {good + "prefix=家\n", 0},
      {"\xEF\xBB\xBF" + good + "prefix=home\n", 0},  // a byte-order mark
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const LoadedConfig config = parse(c.text);
    if (c.line == 0) {
      EXPECT_FALSE(config.Said.Invalid.Failed()) << config.Said.Invalid.Text();
      continue;
    }
    EXPECT_EQ(kPath + (": line " + std::to_string(c.line) +
                       " is not UTF-8 (saved as GBK? save the file as UTF-8)"),
              config.Said.Invalid.Text());
    EXPECT_TRUE(config.Value.DomainList.empty());
  }
}

TEST(ConfigTest, HoldsAtMostSixteenPushChannels) {
  std::string text = "[common]\nid=1\ntoken=t\n[domain<a>]\ndomain=example.com\nprefix=home\n";
  for (size_t i = 1; i <= kMaxPushChannels; ++i) {
    text += "[push<" + std::to_string(i) + ">]\ntype=ntfy\nurl=https://ntfy.sh/t" +
            std::to_string(i) + "\n";
  }
  LoadedConfig config = parse(text);
  EXPECT_FALSE(config.Said.Invalid.Failed()) << config.Said.Invalid.Text();
  EXPECT_EQ(kMaxPushChannels, config.Value.PushChannels.size());
  EXPECT_EQ(std::string(kPath) +
                ": [push<17>]: one push channel too many: at most 16 [push<NAME>] sections",
            parse(text + "[push<17>]\ntype=ntfy\nurl=https://ntfy.sh/t17\n").Said.Invalid.Text());
}

// The parser asks the system it is given, and nothing else: a file's mode,
// the on_change check, the interfaces and the language come from there.
TEST(ConfigTest, ParsesTextWithTheSystemItIsGiven) {
  const std::string text =
      "[common]\nid=1\ntoken=t\nip_interface=pppoe-wan\non_change=/opt/hook\ntokne=x\n"
      "[domain<a>]\ndomain=example.com\nprefix=home\n";
  std::vector<std::string> asked;
  ConfigSystem system;
  system.FileMode = 0644;
  system.TrustedProgram = [&](const std::string& path) {
    asked.push_back(path);
    return Result<std::string>{path, Error()};
  };
  system.InterfaceExists = [&](const std::string& name) {
    asked.push_back(name);
    return false;
  };
  LoadedConfig config = ParseConfig(text, "/etc/n.ini", system);
  EXPECT_FALSE(config.Said.Invalid.Failed()) << config.Said.Invalid.Text();
  EXPECT_EQ((std::vector<std::string>{"/opt/hook", "pppoe-wan"}), asked);
  EXPECT_EQ("/opt/hook", config.Value.OnChange);
  const std::string here = "norwik: /etc/n.ini: ";
  EXPECT_EQ(
      (std::vector<std::string>{
          here + "readable by others (mode 0644) and holds a secret; chmod 600 /etc/n.ini\n"}),
      config.Said.Warnings);
  EXPECT_EQ((std::vector<std::string>{
                here + "[common] tokne: unknown key\n",
                here + "ip_interface = pppoe-wan: there is no such interface now; norwik reads it "
                       "once it appears (a PPPoE link not yet up, say)\n"}),
            config.Said.Notes);

  // A program the check refuses; a file below systemd's credentials; Chinese.
  system.TrustedProgram = [](const std::string& path) {
    return Result<std::string>{{}, Error::Failure(path + " is writable by group or others")};
  };
  system.CredentialsDirectory = "/run/credentials/norwik.service";
  system.Lang = Language::kChinese;
  config = ParseConfig(text, "/run/credentials/norwik.service/n.ini", system);
  EXPECT_EQ(
      "/run/credentials/norwik.service/n.ini: on_change = \"/opt/hook\": /opt/hook is "
      "writable by group or others",
      config.Said.Invalid.Text());
  EXPECT_TRUE(config.Said.Warnings.empty());
  ASSERT_FALSE(config.Said.Notes.empty());
  EXPECT_EQ("norwik: /run/credentials/norwik.service/n.ini: [common] tokne：未知的键\n",
            config.Said.Notes[0]);
}

TEST(ConfigTest, WarnsOfASecretThatOthersMayRead) {
  const std::string domain = "[domain<home>]\ndomain=a.com\nprefix=home\n";
  const std::string token = "[common]\nid=1\ntoken=t\n" + domain;
  struct Case {
    std::string text;
    unsigned mode;
    bool warned;
  };
  const Case kCases[] = {
      {token, 0644, true},
      {token, 0640, true},
      {token, 0604, true},
      {"[common]\nsecret_id=AKID\nsecret_key=k\n" + domain, 0644, true},
      {"[common]\nsecret_key=k\n" + domain, 0644, true},  // half a pair is a secret still
      {token, 0600, false},
      {token, 0400, false},
      {"[common]\nid=1\n" + domain, 0644, false},
  };
  const auto warning = [](const std::string& path, const char* mode) {
    return std::vector<std::string>{"norwik: " + path + ": readable by others (mode " + mode +
                                    ") and holds a secret; chmod 600 " + path + "\n"};
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text + std::to_string(c.mode));
    ConfigSystem system;
    system.FileMode = c.mode;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", c.mode);
    EXPECT_EQ(c.warned ? warning(kPath, mode) : std::vector<std::string>{},
              parse(c.text, system).Said.Warnings);
  }

  // A real file's mode is the one read; systemd's copy of a credential is
  // systemd's business.
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.Unset("CREDENTIALS_DIRECTORY");
  const std::string path = dir.Write("norwik.ini", token);
  ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
  EXPECT_EQ(warning(path, "0644"), GetIniConfig(path).Said.Warnings);
  env.Set("CREDENTIALS_DIRECTORY", dir.Path());
  EXPECT_TRUE(GetIniConfig(path).Said.Warnings.empty());
}

TEST(ConfigTest, UnreadableFileGivesEmptyConfig) {
  testing::TempDir dir;
  for (const std::string& path : {dir.Path() + "/missing.ini", dir.Path(), std::string()}) {
    SCOPED_TRACE(path);
    LoadedConfig config = GetIniConfig(path);
    EXPECT_TRUE(config.Value.Empty());
    EXPECT_EQ(nullptr, config.Value.Provider.Row);
    EXPECT_TRUE(config.Value.DomainList.empty());
  }
}

}  // namespace
}  // namespace norwik
