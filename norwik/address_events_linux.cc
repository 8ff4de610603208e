// norwik/address_events_linux.cc: address events from rtnetlink.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>

#include "norwik/address_events.h"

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

}  // namespace norwik
