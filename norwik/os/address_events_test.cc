#include "norwik/os/address_events.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#endif

#include <cstring>
#include <string>
#include <vector>

#include "norwik/os/route_messages.h"

namespace norwik {
namespace {

#if defined(__linux__)
// One rtnetlink message of `type`; address messages carry `family`.
std::string Message(uint16_t type, uint8_t family = 0) {
  std::string out(NLMSG_SPACE(sizeof(ifaddrmsg)), '\0');
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  header.nlmsg_type = type;
  std::memcpy(out.data(), &header, sizeof header);
  ifaddrmsg body{};
  body.ifa_family = family;
  std::memcpy(out.data() + NLMSG_HDRLEN, &body, sizeof body);
  return out;
}

TEST(AddressEventsTest, TellsTheFamiliesOfRecordedMessages) {
  const EventFamilies none;
  const EventFamilies v4{true, false, false};
  const EventFamilies v6{false, true, false};
  const EventFamilies both{true, true, false};
  struct Case {
    const char* what;
    std::string datagram;
    bool fromKernel;
    EventFamilies want;
  };
  const std::string truncated = Message(RTM_NEWADDR, AF_INET).substr(0, 20);
  std::string shortBody = Message(RTM_NEWADDR, AF_INET6);
  {
    nlmsghdr h;
    std::memcpy(&h, shortBody.data(), sizeof h);
    h.nlmsg_len = NLMSG_HDRLEN;  // no room for the ifaddrmsg
    std::memcpy(shortBody.data(), &h, sizeof h);
  }
  // clang-format off
  const Case kCases[] = {
      {"an IPv4 address added",          Message(RTM_NEWADDR, AF_INET),  true,  v4},
      {"an IPv6 address removed",        Message(RTM_DELADDR, AF_INET6), true,  v6},
      {"a link gone: both families",     Message(RTM_DELLINK),           true,  both},
      {"two in one datagram",            Message(RTM_NEWADDR, AF_INET) + Message(RTM_NEWADDR, AF_INET6), true, both},
      {"another sender than the kernel", Message(RTM_NEWADDR, AF_INET),  false, none},
      {"a route: nothing",               Message(RTM_NEWROUTE, AF_INET), true,  none},
      {"a cut message",                  truncated,                      true,  none},
      {"a body too short",               shortBody,                      true,  none},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, ParseAddressEvents(c.datagram.data(), c.datagram.size(), c.fromKernel));
  }
}

TEST(AddressEventsTest, OpensANonBlockingSubscription) {
  auto [fd, err] = OpenAddressEvents();
  if (err.Failed()) GTEST_SKIP() << err.Text();
  // Nothing waiting: an empty reading at once, not a wait.
  EXPECT_FALSE(ReadAddressEvents(fd.Get()).Any());
}

TEST(AddressEventsTest, FindsADefaultRouteThatIsUpInProcsTables) {
  const std::string kHeader =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string kSubnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  const std::string kLoopback6 =
      "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000000 00000004 00000000 80200001       lo\n";
  const std::string kUnreachable6 =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
  struct Case {
    const char* what;
    std::string table;
    IpFamily family;
    bool want;
  };
  // clang-format off
  const Case kCases[] = {
      {"IPv4 via a gateway", kHeader + kSubnet +
           "ppp0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", IpFamily::kIpv4, true},
      {"IPv4, a subnet only", kHeader + kSubnet, IpFamily::kIpv4, false},
      {"IPv4, a default that is down", kHeader +
           "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", IpFamily::kIpv4, false},
      {"IPv4, a header alone", kHeader, IpFamily::kIpv4, false},
      {"IPv6 via a router", kLoopback6 +
           "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
           "fe800000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n",
           IpFamily::kIpv6, true},
      {"IPv6, only the kernel's unreachable default", kLoopback6 + kUnreachable6, IpFamily::kIpv6, false},
      {"IPv6, an empty table", "", IpFamily::kIpv6, false},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, DefaultRouteInTable(c.table, c.family));
  }
}
#endif

// The routing-socket layout of NetBSD 10 (<net/route.h>, <net/if.h>: the
// 32-byte ifa_msghdr with ifam_addrs at 12, socket addresses rounded to 8
// bytes), written out so that the parsing is checked on every system.
constexpr uint8_t kNewAddress = 0x16;
constexpr uint8_t kDeletedAddress = 0x17;
constexpr uint8_t kChangedAddress = 0x18;
constexpr uint8_t kInterfaceInfo = 0x14;
constexpr uint8_t kInterfaceAnnounce = 0x10;
constexpr RouteMessageLayout kLayout = {
    .Version = 4,
    .NewAddress = kNewAddress,
    .DeletedAddress = kDeletedAddress,
    .ChangedAddress = kChangedAddress,
    .InterfaceInfo = kInterfaceInfo,
    .InterfaceAnnounce = kInterfaceAnnounce,
    .AddressHeaderSize = 32,
    .AddressMaskOffset = 12,
    .SockaddrAlign = 8,
    .InterfaceAddressIndex = 5,
    .MaxAddresses = 9,
    .Inet = 2,
    .Inet6 = 24,
};

// One routing message of `type`; an address message carries socket
// addresses of `families` in the slots of `mask`, each as long as its
// family's (16, 28, or 20 for a link address), padded to the unit.
std::string RouteMessage(uint8_t type, int mask = 0, std::vector<uint8_t> families = {},
                         uint8_t version = kLayout.Version) {
  std::string out(kLayout.AddressHeaderSize, '\0');
  out[2] = static_cast<char>(version);
  out[3] = static_cast<char>(type);
  std::memcpy(out.data() + kLayout.AddressMaskOffset, &mask, sizeof mask);
  for (uint8_t family : families) {
    const uint8_t len = family == kLayout.Inet ? 16 : family == kLayout.Inet6 ? 28 : 20;
    std::string sa(len, '\0');
    sa[0] = static_cast<char>(len);
    sa[1] = static_cast<char>(family);
    out += sa + std::string((8 - len % 8) % 8, '\0');
  }
  const uint16_t length = static_cast<uint16_t>(out.size());
  std::memcpy(out.data(), &length, sizeof length);
  return out;
}

TEST(AddressEventsTest, TellsTheFamiliesOfRoutingSocketMessages) {
  constexpr uint8_t kLink = 18;
  // netmask, interface (a link address), the address, the broadcast address
  constexpr int kMask = 0x4 | 0x10 | 0x20 | 0x80;
  // What NetBSD sends of an IPv6 address: netmask, interface, the address.
  constexpr int kMask6 = 0x4 | 0x10 | 0x20;
  const EventFamilies none;
  const EventFamilies v4{true, false, false};
  const EventFamilies v6{false, true, false};
  const EventFamilies both{true, true, false};
  const std::string added6 = RouteMessage(kNewAddress, kMask6, {24, kLink, 24});
  std::string overlong = RouteMessage(kNewAddress, kMask, {2, kLink, 2, 2});
  // Its length says 48 bytes: the address would lie beyond them.
  std::string cut = added6.substr(0, 48);
  cut[0] = 48;
  overlong[0] = static_cast<char>(overlong.size() + 1);
  struct Case {
    const char* what;
    std::string datagram;
    EventFamilies want;
  };
  // clang-format off
  const Case kCases[] = {
      {"an IPv4 address added",               RouteMessage(kNewAddress, kMask, {2, kLink, 2, 2}), v4},
      {"an IPv6 address added",               added6,                                             v6},
      {"an IPv6 address removed",             RouteMessage(kDeletedAddress, kMask6, {24, kLink, 24}), v6},
      {"an IPv6 address no longer tentative", RouteMessage(kChangedAddress, kMask6, {24, kLink, 24}), v6},
      {"an IPv4 address changed",             RouteMessage(kChangedAddress, kMask, {2, kLink, 2, 2}), v4},
      {"a link address changed",              RouteMessage(kChangedAddress, 0x10 | 0x20, {kLink, kLink}), both},
      {"an interface that changed",           RouteMessage(kInterfaceInfo),                       both},
      {"an interface that came or went",      RouteMessage(kInterfaceAnnounce),                   both},
      {"no address in the message",           RouteMessage(kNewAddress, 0x10, {kLink}),           both},
      {"a version not known",                 RouteMessage(kNewAddress, kMask, {2, kLink, 2, 2}, 3), both},
      {"a route added: nothing",              RouteMessage(0x1, 0x1 | 0x2, {2, 2}),               none},
      // NetBSD 7's number for a new address, RTM_ONEWADDR in NetBSD 10's layout.
      {"an old-style address message",        RouteMessage(0xc, kMask6, {24, kLink, 24}),         none},
      {"two in one read",                     RouteMessage(kNewAddress, kMask, {2, kLink, 2, 2}) + added6, both},
      {"a length beyond the data",            overlong,                                           none},
      {"cut inside the addresses",            cut,                                                both},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, ParseRouteMessages(reinterpret_cast<const uint8_t*>(c.datagram.data()),
                                         c.datagram.size(), kLayout));
  }
}

}  // namespace
}  // namespace norwik
