// The interface source: the address that the interface probe chooses on a
// local interface (os/iface.h), for a host that holds its public address
// itself (a PPPoE uplink, say).
#include <utility>

#include "norwik/source/sources.h"

namespace norwik {
namespace {

class InterfaceSource : public OneInterfaceSource {
 public:
  using OneInterfaceSource::OneInterfaceSource;

  Task<AddressReading> Read() override {
    AddressReading own = co_await ReadInterface(loop_, settings_.Interface, settings_.Family);
    co_return co_await WithPrefixReading(loop_, settings_, std::move(own));
  }

  // Without a prefix interface, LAN hosts take this interface's prefix.
  Task<Result<Ipv6Prefix>> Prefix(const std::string& probed) override {
    co_return co_await PrefixOf(loop_, settings_, settings_.Interface, probed);
  }
};

}  // namespace

std::unique_ptr<AddressSource> MakeInterfaceSource(const SourceSpec& settings,
                                                   const SourceContext& context) {
  return std::make_unique<InterfaceSource>(settings, context);
}

}  // namespace norwik
