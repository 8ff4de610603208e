// norwik/address_events_linux.cc: address events from rtnetlink.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "norwik/os/address_events.h"

namespace norwik {

Result<Fd> OpenAddressEvents() {
  Fd s(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!s.Valid()) return {{}, SystemError("rtnetlink socket")};
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_LINK;
  if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
    return {{}, SystemError("rtnetlink bind")};
  }
  return {std::move(s), Error()};
}

EventFamilies ParseAddressEvents(const char* data, size_t size, bool fromKernel) {
  EventFamilies out;
  if (!fromKernel) return out;
  // NLMSG_OK and NLMSG_NEXT, without their mix of signed and unsigned.
  for (size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
    const auto* msg = reinterpret_cast<const nlmsghdr*>(data + at);
    if (msg->nlmsg_len < sizeof(nlmsghdr) || msg->nlmsg_len > size - at) break;
    at += NLMSG_ALIGN(msg->nlmsg_len);
    switch (msg->nlmsg_type) {
      case RTM_NEWADDR:
      case RTM_DELADDR: {
        if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) break;
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(msg));
        if (ifa->ifa_family == AF_INET) out.Ipv4 = true;
        if (ifa->ifa_family == AF_INET6) out.Ipv6 = true;
        break;
      }
      case RTM_NEWLINK:
      case RTM_DELLINK:
        // An interface deleted and made again (a PPPoE reconnect) comes back
        // with another index: both families are read again, by name.
        out.Ipv4 = out.Ipv6 = true;
        break;
      default:
        break;
    }
  }
  return out;
}

EventFamilies ReadAddressEvents(int fd) {
  EventFamilies all;
  alignas(nlmsghdr) char buffer[16 * 1024];
  while (true) {
    sockaddr_nl from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // the kernel dropped some: anything may have changed
        all.Overflow = true;
        continue;
      }
      return all;  // EAGAIN: nothing more for now
    }
    const EventFamilies one =
        ParseAddressEvents(buffer, static_cast<size_t>(n), from.nl_pid == 0);
    all.Ipv4 |= one.Ipv4;
    all.Ipv6 |= one.Ipv6;
  }
}

bool DefaultRouteInTable(std::string_view table, IpFamily family) {
  constexpr unsigned long kUp = 0x1;       // RTF_UP
  constexpr unsigned long kReject = 0x200;  // RTF_REJECT
  std::istringstream in{std::string(table)};
  std::string line;
  if (family == IpFamily::kIpv4) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., in hex,
    // after a header line.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string iface, destination, gateway, flags, refs, use, metric, mask;
      if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
        continue;
      }
      const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
      if (destination == "00000000" && mask == "00000000" && (f & kUp) && !(f & kReject) &&
          iface != "lo") {
        return true;
      }
    }
    return false;
  }
  // Destination, its prefix length, source, its length, next hop, metric,
  // references, use, flags, interface; no header.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string destination, length, source, sourceLength, next, metric, refs, use, flags, iface;
    if (!(fields >> destination >> length >> source >> sourceLength >> next >> metric >> refs >>
          use >> flags >> iface)) {
      continue;
    }
    const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (destination == std::string(32, '0') && length == "00" && (f & kUp) && !(f & kReject) &&
        iface != "lo") {
      return true;
    }
  }
  return false;
}

bool HasDefaultRoute(IpFamily family) {
  const char* path = family == IpFamily::kIpv6 ? "/proc/net/ipv6_route" : "/proc/net/route";
  std::ifstream file(path);
  std::stringstream all;
  all << file.rdbuf();
  return DefaultRouteInTable(all.str(), family);
}

}  // namespace norwik
