#include "norwik/base/lan_host.h"

#include <gtest/gtest.h>

#include <string>

namespace norwik {
namespace {

TEST(LanHostTest, IdentifierForms) {
  const std::string kNeither =
      "an interface identifier is written as an IPv6 address (::1234) or a MAC address "
      "(00:11:32:12:34:56)";
  const std::string kTopBits = "an interface identifier has its top 64 bits zero (::1234)";
  const std::string kAnycast =
      "an interface identifier of all zeros is the subnet-router anycast address, not a host's";
  struct Case {
    const char* text;
    std::string want;  // the identifier as an address, or why it is refused
    bool fromMac;
  };
  const Case kCases[] = {
      {"::1234", "::1234", false},
      {"::211:32ff:fe12:3456", "::211:32ff:fe12:3456", false},
      {"::0:0:1", "::1", false},
      // Modified EUI-64: ff:fe in the middle, the universal/local bit flipped.
      {"00:11:32:12:34:56", "::211:32ff:fe12:3456", true},
      {"00-11-32-12-34-56", "::211:32ff:fe12:3456", true},
      {"52:54:00:AB:cd:EF", "::5054:ff:feab:cdef", true},
      {"02:00:00:00:00:01", "::ff:fe00:1", true},
      // Refused: a MAC of another length or mixed separators, top bits set,
      // not an address at all, IPv4, a host part of zeros however written.
      {"00:11:32:12:34", kNeither, false},
      {"00:11:32:12:34:56:78", kNeither, false},
      {"00:11-32:12:34:56", kNeither, false},
      {"1::1234", kTopBits, false},
      {"2001:db8::1", kTopBits, false},
      {"::1:0:0:0:5", kTopBits, false},
      {"host", kNeither, false},
      {"192.0.2.1", kNeither, false},
      {"", kNeither, false},
      {"::", kAnycast, false},
      {"::0", kAnycast, false},
      {"0::0", kAnycast, false},
      {"0:0:0:0:0:0:0:0", kAnycast, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<HostIdentifier> id = ParseHostIdentifier(c.text);
    if (id.Err.Failed()) {
      EXPECT_EQ(c.want, id.Err.Text());
      continue;
    }
    EXPECT_EQ(c.want, FormatIpv6(id.Value.Bits));
    EXPECT_EQ(c.fromMac, id.Value.FromMac);
    EXPECT_EQ(c.text, id.Value.Text);
  }
}

TEST(LanHostTest, JoinsThePrefixAndTheIdentifier) {
  const Ipv6Bytes source = *ParseIpv6Bytes("2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff");
  struct Case {
    const char* host;
    int length;
    std::string want;  // or the error
  };
  const Case kCases[] = {
      {"::10", 64, "2001:db8:aaaa:bbbb::10"},
      {"00:11:32:12:34:56", 64, "2001:db8:aaaa:bbbb:211:32ff:fe12:3456"},
      // Shorter prefixes: the host lands in the source's own /64.
      {"::10", 48, "2001:db8:aaaa:bbbb::10"},
      {"::10", 56, "2001:db8:aaaa:bbbb::10"},
      {"00:11:32:12:34:56", 56, "2001:db8:aaaa:bbbb:211:32ff:fe12:3456"},
      // Longer ones keep more of the source, if the identifier leaves room.
      {"::10", 80, "2001:db8:aaaa:bbbb:cccc::10"},
      {"::1:0:0:5", 80, "ip6_host ::1:0:0:5 does not fit a /80 prefix"},
      {"00:11:32:12:34:56", 80, "ip6_host 00:11:32:12:34:56 does not fit a /80 prefix"},
      {"::10", 128, "ip6_host ::10 does not fit a /128 prefix"},
      {"::1", 127, "2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.host) + " /" + std::to_string(c.length));
    const Result<HostIdentifier> id = ParseHostIdentifier(c.host);
    ASSERT_FALSE(id.Err.Failed());
    const Result<std::string> joined = JoinHostAddress(source, c.length, id.Value);
    EXPECT_EQ(c.want, joined.Err.Failed() ? joined.Err.Text() : joined.Value);
  }
}

}  // namespace
}  // namespace norwik
