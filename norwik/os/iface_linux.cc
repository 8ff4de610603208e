// norwik/iface_linux.cc: an interface's IPv6 addresses from rtnetlink, which
// gives each address's flags and lifetimes (/proc/net/if_inet6 has the flags
// only).
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "norwik/base/fd.h"
#include "norwik/os/iface.h"

namespace norwik {
namespace {

constexpr size_t kReceiveBuffer = 32 * 1024;
// The kernel answers a dump at once; this only bounds a kernel that doesn't.
constexpr std::chrono::seconds kReceiveTimeout(2);

Error systemError(const char* what) { return SystemError(std::string("rtnetlink ") + what); }

// The address of one RTM_NEWADDR message, if it is one of interface `index`
// (of any interface when `index` is 0).
// On a point-to-point link (PPPoE, a tunnel) IFA_ADDRESS is the peer's
// address and IFA_LOCAL ours; elsewhere only IFA_ADDRESS is sent.
bool parseAddress(const nlmsghdr* msg, unsigned index, Ipv6InterfaceAddress* out) {
  const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(msg));
  if (msg->nlmsg_len < NLMSG_LENGTH(sizeof *ifa)) return false;
  if (ifa->ifa_family != AF_INET6 || (index != 0 && ifa->ifa_index != index)) return false;
  uint32_t flags = ifa->ifa_flags;
  out->PrefixLength = ifa->ifa_prefixlen;
  bool haveAddress = false;
  bool haveLocal = false;
  int len = static_cast<int>(IFA_PAYLOAD(msg));
  for (const rtattr* rta = IFA_RTA(ifa); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
    const void* data = RTA_DATA(rta);
    const size_t size = RTA_PAYLOAD(rta);
    switch (rta->rta_type) {
      case IFA_ADDRESS:
      case IFA_LOCAL:
        if (size != out->Address.size()) return false;
        if (rta->rta_type == IFA_LOCAL) {
          haveLocal = true;
        } else if (haveLocal) {
          break;  // the peer's: ours came first
        }
        std::memcpy(out->Address.data(), data, size);
        haveAddress = true;
        break;
      case IFA_FLAGS:  // the whole 32 bits of the flags
        if (size == sizeof flags) std::memcpy(&flags, data, sizeof flags);
        break;
      case IFA_CACHEINFO:
        if (size == sizeof(ifa_cacheinfo)) {
          ifa_cacheinfo info;
          std::memcpy(&info, data, sizeof info);
          out->PreferredSeconds = info.ifa_prefered;
        }
        break;
      default:
        break;
    }
  }
  out->Temporary = flags & IFA_F_TEMPORARY;
  out->Deprecated = flags & IFA_F_DEPRECATED;
  out->Tentative = flags & IFA_F_TENTATIVE;
  out->Duplicated = flags & IFA_F_DADFAILED;
  out->Permanent = flags & IFA_F_PERMANENT;
  return haveAddress;
}

// The IPv6 addresses of interface `index`, or of every interface for 0.
Task<Result<std::vector<Ipv6InterfaceAddress>>> dumpIpv6(EventLoop& loop, unsigned index) {
  // Non-blocking: between the kernel's parts of the dump the task waits on
  // the socket through the loop, not in recvfrom.
  const Fd s(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!s.Valid()) co_return {{}, systemError("socket")};
  const auto deadline = EventLoop::Clock::now() + kReceiveTimeout;

  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_INET6;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(s.Get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    co_return {{}, systemError("send")};
  }

  std::vector<Ipv6InterfaceAddress> out;
  std::vector<char> buffer(kReceiveBuffer);
  while (true) {
    sockaddr_nl from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(s.Get(), buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) co_return {{}, systemError("receive")};
      Result<bool> ready = co_await loop.WaitFor(s.Get(), kReadable, deadline);
      if (ready.Err.Failed()) co_return {{}, ready.Err};
      if (!ready.Value) {
        errno = ETIMEDOUT;
        co_return {{}, systemError("receive")};
      }
      continue;
    }
    if (from.nl_pid != 0) continue;  // only the kernel speaks for the kernel
    // NLMSG_OK and NLMSG_NEXT, without their mix of signed and unsigned.
    for (size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<size_t>(n);) {
      const auto* msg = reinterpret_cast<const nlmsghdr*>(buffer.data() + at);
      if (msg->nlmsg_len < sizeof(nlmsghdr) || msg->nlmsg_len > static_cast<size_t>(n) - at) break;
      at += NLMSG_ALIGN(msg->nlmsg_len);
      if (msg->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (msg->nlmsg_type == NLMSG_DONE) co_return {std::move(out), Error()};
      if (msg->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(msg));
        errno = msg->nlmsg_len >= NLMSG_LENGTH(sizeof *e) ? -e->error : EPROTO;
        co_return {{}, systemError("dump")};
      }
      if (msg->nlmsg_type != RTM_NEWADDR) continue;
      Ipv6InterfaceAddress address;
      if (parseAddress(msg, index, &address)) out.push_back(address);
    }
  }
}

}  // namespace

Task<Result<std::vector<Ipv6InterfaceAddress>>> ListIpv6Addresses(EventLoop& loop,
                                                                 std::string name) {
  const auto [index, missing] = InterfaceIndex(name);
  if (missing.Failed()) co_return {{}, missing};
  co_return co_await dumpIpv6(loop, index);
}

Task<Result<std::vector<Ipv6InterfaceAddress>>> ListAllIpv6Addresses(EventLoop& loop) {
  co_return co_await dumpIpv6(loop, 0);
}

bool CanBindToInterface() { return true; }

}  // namespace norwik
