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
  EchoSource(SourceSpec settings, const SourceContext& context)
      : settings_(std::move(settings)), loop_(context.Loop), http_(context.Http) {}

  const SourceSpec& Settings() const override { return settings_; }

  Task<Result<std::string>> Probe() override {
    co_return co_await GetPublicNetworkIp(http_, settings_.Urls, settings_.Family, kExchangeTimeout,
                                          settings_.UrlInterface);
  }

  Task<AddressReading> Read() override {
    const bool route = HasDefaultRoute(settings_.Family);
    AddressReading own;
    if (settings_.Family == IpFamily::kIpv6) {
      Result<std::vector<Ipv6InterfaceAddress>> listed = co_await ListAllIpv6Addresses(loop_);
      own = EchoReading(listed.Value, route);
    } else {
      own = EchoReading(ListAllIpv4Addresses().Value, route);
    }
    co_return co_await WithPrefixReading(loop_, settings_, std::move(own));
  }

  Task<Result<Ipv6Prefix>> Prefix(const std::string& probed) override {
    co_return co_await PrefixOf(loop_, settings_, "", probed);
  }

 private:
  const SourceSpec settings_;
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

std::unique_ptr<AddressSource> MakeEchoSource(const SourceSpec& settings,
                                              const SourceContext& context) {
  return std::make_unique<EchoSource>(settings, context);
}

}  // namespace norwik
