#include "norwik/source/sources.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "norwik/os/iface.h"

namespace norwik {
namespace {

constexpr SourceKind kKinds[] = {
    {SourceSpec::kEcho, "echo", MakeEchoSource},
    {SourceSpec::kInterface, "interface", MakeInterfaceSource},
    {SourceSpec::kPrefixInterface, "prefix interface", MakePrefixInterfaceSource},
};

}  // namespace

std::span<const SourceKind> SourceKinds() { return kKinds; }

std::unique_ptr<AddressSource> MakeAddressSource(const SourceSpec& settings,
                                                 const SourceContext& context) {
  const auto row = std::find_if(std::begin(kKinds), std::end(kKinds),
                                [&](const SourceKind& k) { return k.What == settings.What; });
  return row == std::end(kKinds) ? nullptr : row->Make(settings, context);
}

Task<Result<std::string>> OneInterfaceSource::Probe() {
  co_return co_await InterfaceAddress(loop_, settings_.Interface, settings_.Family);
}

Task<AddressReading> ReadInterface(EventLoop& loop, std::string name, IpFamily family) {
  Result<std::string> chosen = co_await InterfaceAddress(loop, std::move(name), family);
  if (chosen.Err.Failed()) co_return AddressReading{};
  co_return AddressReading{{std::move(chosen.Value)}, false};
}

Task<AddressReading> WithPrefixReading(EventLoop& loop, const SourceSpec& settings,
                                       AddressReading own) {
  if (settings.PrefixInterface.empty()) co_return own;
  const AddressReading prefix =
      co_await ReadInterface(loop, settings.PrefixInterface, settings.Family);
  for (const std::string& a : prefix.Addresses) own.Addresses.push_back("prefix " + a);
  co_return own;
}

Task<Result<Ipv6Prefix>> PrefixOf(EventLoop& loop, const SourceSpec& settings,
                                  const std::string& fallback, const std::string& probed) {
  const std::string& from = settings.PrefixInterface.empty() ? fallback : settings.PrefixInterface;
  if (from.empty()) {
    Result<Ipv6Prefix> own;
    if (std::optional<Ipv6Bytes> bytes = ParseIpv6Bytes(probed)) own.Value.Source = *bytes;
    co_return own;
  }
  Result<Ipv6InterfaceAddress> chosen = co_await InterfaceIpv6(loop, from);
  if (chosen.Err.Failed()) co_return {{}, chosen.Err};
  co_return {Ipv6Prefix{chosen.Value.Address, chosen.Value.PrefixLength}, Error()};
}

}  // namespace norwik
