#include "norwik/address_events.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>
#endif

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
#endif

}  // namespace
}  // namespace norwik
