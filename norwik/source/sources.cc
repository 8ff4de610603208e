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

std::unique_ptr<AddressSource> MakeAddressSource(const SourceSpec& spec,
                                                 const SourceContext& context) {
  const auto row = std::find_if(std::begin(kKinds), std::end(kKinds),
                                [&](const SourceKind& k) { return k.What == spec.What; });
  return row == std::end(kKinds) ? nullptr : row->Make(spec, context);
}

Task<Result<std::string>> OneInterfaceSource::Probe() {
  co_return co_await InterfaceAddress(loop_, spec_.Interface, spec_.Family);
}

Task<AddressReading> ReadInterface(EventLoop& loop, std::string name, IpFamily family) {
  Result<std::string> chosen = co_await InterfaceAddress(loop, std::move(name), family);
  if (chosen.Err.Failed()) co_return AddressReading{};
  co_return AddressReading{{std::move(chosen.Value)}, false};
}

Task<AddressReading> WithPrefixReading(EventLoop& loop, const SourceSpec& spec,
                                       AddressReading own) {
  if (spec.PrefixInterface.empty()) co_return own;
  const AddressReading prefix = co_await ReadInterface(loop, spec.PrefixInterface, spec.Family);
  for (const std::string& a : prefix.Addresses) own.Addresses.push_back("prefix " + a);
  co_return own;
}

Task<Result<Ipv6Prefix>> PrefixOf(EventLoop& loop, const SourceSpec& spec,
                                  const std::string& fallback, const std::string& probed) {
  const std::string& from = spec.PrefixInterface.empty() ? fallback : spec.PrefixInterface;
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
