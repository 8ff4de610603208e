#include "norwik/os/iface.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "norwik/base/address.h"

namespace norwik {
namespace {

// An interface can hold hundreds of addresses: a reason names a few.
constexpr size_t kAddressesNamed = 4;

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size() && i < kAddressesNamed; ++i) {
    out += (out.empty() ? "" : ", ") + texts[i];
  }
  if (texts.size() > kAddressesNamed) {
    out += " and " + std::to_string(texts.size() - kAddressesNamed) + " more";
  }
  return out;
}

}  // namespace

Result<std::string> ChooseIpv4Address(const std::string& name,
                                      const std::vector<Ipv4Bytes>& addresses) {
  std::vector<std::string> local;
  for (const Ipv4Bytes& ip : addresses) {
    if (IsGlobalIpv4(ip)) return {FormatIpv4(ip), Error()};
    local.push_back(FormatIpv4(ip));
  }
  if (local.empty()) return {{}, Error::Failure("interface " + name + " has no IPv4 address")};
  return {{}, Error::Failure("interface " + name +
                             " has only private, shared or reserved IPv4 addresses (" +
                             joined(local) + ")")};
}

Result<std::string> ChooseIpv6Address(const std::string& name,
                                      const std::vector<Ipv6InterfaceAddress>& addresses) {
  Result<Ipv6InterfaceAddress> chosen = ChooseIpv6(name, addresses);
  if (chosen.Err.Failed()) return {{}, chosen.Err};
  return {FormatIpv6(chosen.Value.Address), Error()};
}

int PrefixLengthOf(const Ipv6Bytes& mask) {
  int bits = 0;
  for (uint8_t byte : mask) {
    for (int i = 7; i >= 0 && (byte >> i & 1); --i) ++bits;
    if (byte != 0xff) break;
  }
  return bits;
}

Result<Ipv6InterfaceAddress> ChooseIpv6(const std::string& name,
                                        const std::vector<Ipv6InterfaceAddress>& addresses) {
  const Ipv6InterfaceAddress* best = nullptr;
  std::vector<std::string> passedOver;
  for (const Ipv6InterfaceAddress& a : addresses) {
    const char* why = !IsGlobalIpv6(a.Address) ? "not global"
                      : a.Temporary            ? "temporary"
                      : a.Deprecated || a.PreferredSeconds == 0 ? "deprecated"
                      : a.Tentative                             ? "tentative"
                      : a.Duplicated                            ? "duplicated"
                                                                : nullptr;
    if (why) {
      passedOver.push_back(FormatIpv6(a.Address) + " " + why);
      continue;
    }
    if (!best || (a.Permanent && !best->Permanent) ||
        (a.Permanent == best->Permanent && a.PreferredSeconds > best->PreferredSeconds)) {
      best = &a;
    }
  }
  if (best) return {*best, Error()};
  if (passedOver.empty()) return {{}, Error::Failure("interface " + name + " has no IPv6 address")};
  return {{}, Error::Failure("interface " + name + " has no stable global IPv6 address (" +
                             joined(passedOver) + ")")};
}

bool ValidInterfaceName(const std::string& name) {
  if (name.empty() || name.size() >= IF_NAMESIZE) return false;
  return name.find_first_of(std::string("/ \t\n\v\f\r\0", 9)) == std::string::npos;
}

Result<unsigned> InterfaceIndex(const std::string& name) {
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return {0, Error::Failure("interface " + name + " not found")};
  return {index, Error()};
}

void IfaddrsDeleter::operator()(ifaddrs* list) const { ::freeifaddrs(list); }

Result<IfaddrsList> GetInterfaceAddresses() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return {nullptr, SystemError("getifaddrs")};
  return {IfaddrsList(all), Error()};
}

namespace {

// The IPv4 addresses of interface `name`, or of every interface for "".
Result<std::vector<Ipv4Bytes>> listIpv4Addresses(const std::string& name) {
  auto [all, err] = GetInterfaceAddresses();
  if (err.Failed()) return {{}, err};
  std::vector<Ipv4Bytes> out;
  for (const ifaddrs* a = all.get(); a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!name.empty() && name != a->ifa_name) continue;
    sockaddr_in sin;
    std::memcpy(&sin, a->ifa_addr, sizeof sin);
    Ipv4Bytes ip;
    std::memcpy(ip.data(), &sin.sin_addr, ip.size());
    out.push_back(ip);
  }
  return {std::move(out), Error()};
}

}  // namespace

Result<std::vector<Ipv4Bytes>> ListIpv4Addresses(const std::string& name) {
  if (Error err = InterfaceIndex(name).Err; err.Failed()) return {{}, err};
  return listIpv4Addresses(name);
}

Result<std::vector<Ipv4Bytes>> ListAllIpv4Addresses() { return listIpv4Addresses(""); }

Task<Result<Ipv6InterfaceAddress>> InterfaceIpv6(EventLoop& loop, std::string name) {
  Result<std::vector<Ipv6InterfaceAddress>> listed = co_await ListIpv6Addresses(loop, name);
  if (listed.Err.Failed()) co_return {{}, listed.Err};
  co_return ChooseIpv6(name, listed.Value);
}

Task<Result<std::string>> InterfaceAddress(EventLoop& loop, std::string name, IpFamily family) {
  if (family == IpFamily::kIpv6) {
    Result<std::vector<Ipv6InterfaceAddress>> listed = co_await ListIpv6Addresses(loop, name);
    if (listed.Err.Failed()) co_return {{}, listed.Err};
    co_return ChooseIpv6Address(name, listed.Value);
  }
  Result<std::vector<Ipv4Bytes>> listed = ListIpv4Addresses(name);
  if (listed.Err.Failed()) co_return {{}, listed.Err};
  co_return ChooseIpv4Address(name, listed.Value);
}

}  // namespace norwik
