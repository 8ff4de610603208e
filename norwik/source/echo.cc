#include "norwik/source/echo.h"

#include <algorithm>
#include <utility>

#include "norwik/net/probe.h"
#include "norwik/os/address_events.h"
#include "norwik/source/sources.h"

namespace norwik {
namespace {

AddressReading sorted(std::vector<std::string> addresses, bool defaultRoute) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return {std::move(addresses), defaultRoute};
}

class EchoSource : public AddressSource {
 public:
  EchoSource(SourceSpec spec, const SourceContext& context)
      : spec_(std::move(spec)), loop_(context.Loop), http_(context.Http) {}

  const SourceSpec& Spec() const override { return spec_; }

  Task<Result<std::string>> Probe() override {
    co_return co_await GetPublicNetworkIp(http_, spec_.Urls, spec_.Family, kExchangeTimeout,
                                          spec_.UrlInterface);
  }

  Task<AddressReading> Read() override {
    const bool route = HasDefaultRoute(spec_.Family);
    AddressReading own;
    if (spec_.Family == IpFamily::kIpv6) {
      Result<std::vector<Ipv6InterfaceAddress>> listed = co_await ListAllIpv6Addresses(loop_);
      own = EchoReading(listed.Value, route);
    } else {
      own = EchoReading(ListAllIpv4Addresses().Value, route);
    }
    co_return co_await WithPrefixReading(loop_, spec_, std::move(own));
  }

  Task<Result<Ipv6Prefix>> Prefix(const std::string& probed) override {
    co_return co_await PrefixOf(loop_, spec_, "", probed);
  }

 private:
  const SourceSpec spec_;
  EventLoop& loop_;
  HttpClient& http_;
};

}  // namespace

AddressReading EchoReading(const std::vector<Ipv4Bytes>& addresses, bool defaultRoute) {
  std::vector<std::string> global;
  for (const Ipv4Bytes& ip : addresses) {
    if (IsGlobalIpv4(ip)) global.push_back(FormatIpv4(ip));
  }
  return sorted(std::move(global), defaultRoute);
}

AddressReading EchoReading(const std::vector<Ipv6InterfaceAddress>& addresses,
                           bool defaultRoute) {
  std::vector<std::string> global;
  for (const Ipv6InterfaceAddress& a : addresses) {
    // A temporary address counts: the echo endpoint may well see it.
    if (!IsGlobalIpv6(a.Address) || a.Tentative || a.Duplicated || a.Deprecated ||
        a.PreferredSeconds == 0) {
      continue;
    }
    global.push_back(FormatIpv6(a.Address));
  }
  return sorted(std::move(global), defaultRoute);
}

std::unique_ptr<AddressSource> MakeEchoSource(const SourceSpec& spec,
                                              const SourceContext& context) {
  return std::make_unique<EchoSource>(spec, context);
}

}  // namespace norwik
