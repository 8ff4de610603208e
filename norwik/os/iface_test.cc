#include "norwik/os/iface.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "norwik/net/probe.h"
#include "norwik/os/kame_address.h"
#include "norwik/testing/netns.h"

namespace norwik {
namespace {

Ipv6Bytes V6(const std::string& text) {
  Ipv6Bytes out{};
  EXPECT_EQ(1, ::inet_pton(AF_INET6, text.c_str(), out.data())) << text;
  return out;
}

Ipv4Bytes V4(const std::string& text) {
  Ipv4Bytes out{};
  EXPECT_EQ(1, ::inet_pton(AF_INET, text.c_str(), out.data())) << text;
  return out;
}

TEST(InterfaceTest, GlobalAddresses) {
  struct Case {
    std::string ip;
    bool global;
  };
  const Case kCases[] = {
      {"1.2.3.4", true},          {"11.22.33.44", true},      {"223.255.255.255", true},
      {"100.63.255.255", true},   {"100.128.0.0", true},      {"172.32.0.1", true},
      {"0.0.0.0", false},         {"0.1.2.3", false},         {"10.1.2.3", false},
      {"100.64.0.1", false},      {"100.127.255.254", false}, {"127.0.0.1", false},
      {"169.254.1.1", false},     {"172.16.0.1", false},      {"172.31.255.255", false},
      {"192.0.0.8", false},       {"192.0.2.1", false},       {"192.168.1.1", false},
      {"198.18.0.1", false},      {"198.19.255.255", false},  {"198.51.100.7", false},
      {"203.0.113.7", false},     {"224.0.0.1", false},       {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"240e:3b0:1:2::10", true}, {"2400:cb00::1", true},     {"2001:db9::1", true},
      {"::", false},              {"::1", false},             {"::ffff:1.2.3.4", false},
      {"fe80::1", false},         {"febf::1", false},         {"fec0::1", false},
      {"fc00::1", false},         {"fd12:3456::1", false},    {"ff02::1", false},
      {"2001:db8::1", false},     {"2001:db8:ffff::1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ip);
    if (c.ip.find(':') == std::string::npos) {
      EXPECT_EQ(c.global, IsGlobalIpv4(V4(c.ip)));
    } else {
      EXPECT_EQ(c.global, IsGlobalIpv6(V6(c.ip)));
    }
  }
}

TEST(InterfaceTest, ChoosesTheStableIpv6Address) {
  struct Address {
    std::string ip;
    std::string flags;  // letters: t temporary, d deprecated, n tentative, x duplicated, p permanent
    uint32_t preferred = kForever;
  };
  struct Case {
    const char* what;
    std::vector<Address> addresses;
    std::string want;        // the address, or
    std::string wantError;   // the error
  };
  const Case kCases[] = {
      {"the global one",
       {{"fe80::1", "p"}, {"fd00::1", "p"}, {"2001:db8::1", "p"}, {"240e::1", "", 3600}},
       "240e::1", ""},
      {"temporary, deprecated, tentative and duplicated passed over",
       {{"240e::a", "t", 80000}, {"240e::b", "d", 0}, {"240e::c", "n", 9000},
        {"240e::d", "x", 9000}, {"240e::e", "", 100}},
       "240e::e", ""},
      {"a preferred lifetime of 0 is deprecated", {{"240e::a", "", 0}, {"240e::b", "", 1}},
       "240e::b", ""},
      {"a permanent one first", {{"240e::a", "", 86400}, {"240e::b", "p", kForever}},
       "240e::b", ""},
      {"then the longest preferred lifetime",
       {{"240e::a", "", 600}, {"240e::b", "", 3000}, {"240e::c", "", 1800}}, "240e::b", ""},
      {"the first on a tie", {{"240e::a", "p"}, {"240e::b", "p"}}, "240e::a", ""},
      {"none", {}, "", "interface wan0 has no IPv6 address"},
      {"none stable",
       {{"fe80::1", "p"}, {"240e::a", "t", 600}, {"240e::b", "d", 0}},
       "",
       "interface wan0 has no stable global IPv6 address (fe80::1 not global, 240e::a temporary, "
       "240e::b deprecated)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<Ipv6InterfaceAddress> list;
    for (const Address& a : c.addresses) {
      Ipv6InterfaceAddress x;
      x.Address = V6(a.ip);
      x.Temporary = a.flags.find('t') != std::string::npos;
      x.Deprecated = a.flags.find('d') != std::string::npos;
      x.Tentative = a.flags.find('n') != std::string::npos;
      x.Duplicated = a.flags.find('x') != std::string::npos;
      x.Permanent = a.flags.find('p') != std::string::npos;
      x.PreferredSeconds = a.preferred;
      list.push_back(x);
    }
    auto [ip, err] = ChooseIpv6Address("wan0", list);
    EXPECT_EQ(c.want, ip);
    EXPECT_EQ(c.wantError, err.Text());
  }
}

// What NetBSD 10's SIOCGIFAFLAG_IN6 and SIOCGIFALIFETIME_IN6 say of an
// address (<netinet6/in6_var.h>, ND6_INFINITE_LIFETIME), as iface_bsd.cc
// lists it: the values are written out so that this runs on every system.
TEST(InterfaceTest, ReadsWhatTheKameIoctlsSayOfAnAddress) {
  constexpr int kAnycast = 0x01, kTentative = 0x02, kDuplicated = 0x04, kDetached = 0x08,
                kDeprecated = 0x10, kNoDad = 0x20, kAutoconf = 0x40, kTemporary = 0x80;
  constexpr uint32_t kInfinite = 0xffffffff;
  const KameConstants kNetBsd = {.Anycast = kAnycast,
                                 .Tentative = kTentative,
                                 .Duplicated = kDuplicated,
                                 .Detached = kDetached,
                                 .Deprecated = kDeprecated,
                                 .Temporary = kTemporary,
                                 .InfiniteLifetime = kInfinite};
  constexpr int64_t kNow = 1'700'000'000;
  const KameLifetimes kForeverPreferred = {.PreferredUntil = 0, .PreferredLifetime = kInfinite};
  const KameLifetimes kHalfAnHourLeft = {.PreferredUntil = kNow + 1800, .PreferredLifetime = 3600};
  struct Case {
    const char* what;
    int flags;
    std::optional<KameLifetimes> lifetimes;
    bool listed;
    // t temporary, d deprecated, n tentative, x duplicated, p permanent; the
    // preferred seconds left
    std::string want;
  };
  // clang-format off
  const Case kCases[] = {
      {"configured by hand",                    0,          kForeverPreferred, true, "p forever"},
      {"configured by hand without DAD",        kNoDad,     kForeverPreferred, true, "p forever"},
      {"from dhcpcd, which sets no AUTOCONF",   0,          kHalfAnHourLeft,   true, " 1800"},
      {"from the kernel's autoconfiguration",   kAutoconf,  kHalfAnHourLeft,   true, " 1800"},
      {"AUTOCONF with a lifetime without end",  kAutoconf,  kForeverPreferred, true, "p forever"},
      {"temporary",                             kTemporary | kAutoconf, kHalfAnHourLeft, true, "t 1800"},
      {"tentative",                             kTentative, kForeverPreferred, true, "np forever"},
      {"duplicated",                            kDuplicated, kForeverPreferred, true, "xp forever"},
      {"deprecated, its time gone",             kDeprecated, KameLifetimes{kNow - 5, 3600}, true, "d 0"},
      {"lifetimes that could not be read",      0,          std::nullopt,      true, " forever"},
      {"a finite lifetime beyond 2^32 seconds", 0,          KameLifetimes{kNow + (int64_t{1} << 33), 3600},
                                                                               true, " 4294967294"},
      {"detached: its link is down",            kDetached,  kForeverPreferred, false, ""},
      {"detached and tentative",                kDetached | kTentative, kHalfAnHourLeft, false, ""},
      {"anycast",                               kAnycast,   kForeverPreferred, false, ""},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Ipv6InterfaceAddress a;
    const bool listed = ReadKameAddress(c.flags, c.lifetimes ? &*c.lifetimes : nullptr, kNow,
                                        kNetBsd, &a);
    EXPECT_EQ(c.listed, listed);
    if (!listed) continue;
    const std::string got =
        std::string(a.Temporary ? "t" : "") + (a.Deprecated ? "d" : "") +
        (a.Tentative ? "n" : "") + (a.Duplicated ? "x" : "") + (a.Permanent ? "p" : "") + " " +
        (a.PreferredSeconds == kForever ? "forever" : std::to_string(a.PreferredSeconds));
    EXPECT_EQ(c.want, got);
  }
}

TEST(InterfaceTest, ChoosesTheFirstGlobalIpv4Address) {
  EXPECT_EQ("11.22.33.44",
            ChooseIpv4Address("wan0", {V4("10.0.0.2"), V4("11.22.33.44"), V4("1.2.3.4")}).Value);
  EXPECT_EQ("interface wan0 has only private, shared or reserved IPv4 addresses (192.168.1.2, "
            "100.64.0.1, 169.254.0.9)",
            ChooseIpv4Address("wan0", {V4("192.168.1.2"), V4("100.64.0.1"), V4("169.254.0.9")})
                .Err.Text());
  EXPECT_EQ("interface wan0 has no IPv4 address", ChooseIpv4Address("wan0", {}).Err.Text());
  // Hundreds of addresses make a reason of a few.
  std::vector<Ipv4Bytes> many;
  for (int i = 1; i <= 500; ++i)
    many.push_back({10, 0, static_cast<uint8_t>(i / 256), static_cast<uint8_t>(i % 256)});
  EXPECT_EQ(
      "interface wan0 has only private, shared or reserved IPv4 addresses (10.0.0.1, "
      "10.0.0.2, 10.0.0.3, 10.0.0.4 and 496 more)",
      ChooseIpv4Address("wan0", many).Err.Text());
}

TEST(InterfaceTest, PrefixLengthOfANetmask) {
  const std::pair<const char*, int> kCases[] = {
      {"::", 0},
      {"ffff:ffff:ffff:ffff::", 64},
      {"ffff:ffff:ffff:ff00::", 56},
      {"ffff:ffff:ffff:ffff:ffff::", 80},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 128},
      {"fffe::", 15},
  };
  for (const auto& [mask, want] : kCases) {
    EXPECT_EQ(want, PrefixLengthOf(*ParseIpv6Bytes(mask))) << mask;
  }
}

TEST(InterfaceTest, InterfaceNames) {
  for (const char* name : {"eth0", "ppp0", "eth0.100", "br-lan", "wan:1", "abcdefghijklmno"}) {
    EXPECT_TRUE(ValidInterfaceName(name)) << name;
  }
  for (const std::string& name : {std::string(), std::string("abcdefghijklmnop"),
                                 std::string("../eth0"), std::string("eth 0"),
                                 std::string("eth\t0"), std::string("eth\0", 4)}) {
    EXPECT_FALSE(ValidInterfaceName(name)) << name;
  }
}

TEST(InterfaceTest, AnInterfaceThatDoesNotExistFailsEachFamily) {
  EventLoop loop;
  for (IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
    EXPECT_EQ("interface nw-absent9 not found",
              loop.RunUntilDone(InterfaceAddress(loop, "nw-absent9", family)).Value.Err.Text());
  }
}

#if defined(__linux__)
// Interfaces made for the test in a network namespace of its own (a dummy
// interface, or a veth pair where the kernel has no dummy driver): what the
// kernel really lists, flags and lifetimes included, and what is taken.
constexpr char kSetUp[] = R"(set -e
ip link set lo up
for n in 0 1 2 3; do
  if ! ip link add nw$n type dummy 2>/dev/null; then
    ip link add nw$n type veth peer name nw${n}p
    ip link set nw${n}p up
  fi
  echo 0 > /proc/sys/net/ipv6/conf/nw$n/disable_ipv6
  echo 0 > /proc/sys/net/ipv6/conf/nw$n/accept_dad
  echo 2 > /proc/sys/net/ipv6/conf/nw$n/use_tempaddr
  ip link set nw$n up
done
ip -6 addr add fe80::10/64 dev nw0
ip -6 addr add fd00::10/64 dev nw0
ip -6 addr add 2001:db8::10/64 dev nw0
ip -6 addr add 240e:3b0:1:3::10/64 dev nw0 mngtmpaddr valid_lft 3600 preferred_lft 1800
ip -6 addr add 240e:3b0:1:4::10/64 dev nw0 valid_lft 3600 preferred_lft 0
ip -6 addr add 240e:3b0:1:2::10/56 dev nw0
ip -4 addr add 10.0.0.2/24 dev nw0
ip -4 addr add 11.22.33.44/24 dev nw0
ip -6 addr add 240e:3b0:5:1::10/64 dev nw1 valid_lft 3600 preferred_lft 600
ip -6 addr add 240e:3b0:5:2::10/64 dev nw1 mngtmpaddr valid_lft 7200 preferred_lft 3000
ip -6 addr add 240e:3b0:5:3::10/64 dev nw1 valid_lft 3600 preferred_lft 1200
ip -4 addr add 192.168.1.2/24 dev nw1
ip -4 addr add 100.64.0.1/10 dev nw1
ip -6 addr add fd00:1::10/64 dev nw2
ip -6 addr add 2a00:1450:4001::1 peer 2a00:1450:4001::2/128 dev nw3
ip -4 addr add 11.0.0.1 peer 11.0.0.2/32 dev nw3
)";

TEST(InterfaceTest, TakesTheStableGlobalAddressesOfRealInterfaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  if (std::system("command -v ip >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no ip command (Debian's iproute2) to make the interfaces with";
  }
  const std::string got = testing::InNetworkNamespace(kSetUp, [] {
    EventLoop loop;
    std::string out;
    // The kernel makes the temporary address of a mngtmpaddr one itself.
    std::system("ip -6 addr show dev nw0 | grep -q temporary || echo no temporary address >&2");
    for (const char* name : {"nw0", "nw1", "nw2", "nw3", "nw9"}) {
      for (IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
        auto [ip, err] = loop.RunUntilDone(InterfaceAddress(loop, name, family)).Value;
        out += std::string(name) + " " + FamilyName(family) + " " +
               (err.Failed() ? "error: " + err.Text() : ip) + "\n";
      }
    }
    // The chosen address whole, with the prefix length the kernel gives it.
    for (const char* name : {"nw0", "nw3"}) {
      auto [chosen, err] = loop.RunUntilDone(InterfaceIpv6(loop, name)).Value;
      out += std::string("prefix ") + name + " " +
             (err.Failed() ? err.Text() : FormatIpv6(chosen.Address) + "/" +
                                              std::to_string(chosen.PrefixLength)) +
             "\n";
    }
    // What the kernel listed, for a failure's message.
    for (const Ipv6InterfaceAddress& a : loop.RunUntilDone(ListIpv6Addresses(loop, "nw0")).Value.Value) {
      out += "listed " + FormatIpv6(a.Address) + (a.Temporary ? " temporary" : "") +
             (a.Deprecated ? " deprecated" : "") + (a.Permanent ? " permanent" : "") + " " +
             std::to_string(a.PreferredSeconds) + "\n";
    }
    return out;
  });
  if (got.starts_with("SKIP ")) GTEST_SKIP() << got.substr(5);

  SCOPED_TRACE(got);
  std::vector<std::string> lines;
  std::stringstream in(got);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("listed ") && !line.starts_with("prefix ")) lines.push_back(line);
  }
  EXPECT_NE(std::string::npos, got.find("prefix nw0 240e:3b0:1:2::10/56\n"));
  EXPECT_NE(std::string::npos, got.find("prefix nw3 2a00:1450:4001::1/128\n"));
  ASSERT_EQ(10u, lines.size());
  EXPECT_EQ("nw0 IPv4 11.22.33.44", lines[0]);
  // The permanent address, not the temporary, deprecated, link-local,
  // unique-local or documentation ones, nor the one added first.
  EXPECT_EQ("nw0 IPv6 240e:3b0:1:2::10", lines[1]);
  EXPECT_EQ("nw1 IPv4 error: interface nw1 has only private, shared or reserved IPv4 addresses "
            "(192.168.1.2, 100.64.0.1)",
            lines[2]);
  // The longest preferred lifetime, not its temporary twin.
  EXPECT_EQ("nw1 IPv6 240e:3b0:5:2::10", lines[3]);
  EXPECT_EQ("nw2 IPv4 error: interface nw2 has no IPv4 address", lines[4]);
  EXPECT_TRUE(lines[5].starts_with(
      "nw2 IPv6 error: interface nw2 has no stable global IPv6 address (fd00:1::10 not global"))
      << lines[5];
  // A point-to-point address: ours, not the peer's.
  EXPECT_EQ("nw3 IPv4 11.0.0.1", lines[6]);
  EXPECT_EQ("nw3 IPv6 2a00:1450:4001::1", lines[7]);
  EXPECT_EQ("nw9 IPv4 error: interface nw9 not found", lines[8]);
  EXPECT_EQ("nw9 IPv6 error: interface nw9 not found", lines[9]);
  // The temporary address was there to be passed over.
  EXPECT_NE(std::string::npos, got.find(" temporary ")) << "the kernel made no temporary address";
}
#endif

}  // namespace
}  // namespace norwik
