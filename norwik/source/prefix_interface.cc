// The prefix interface source: for an IPv6 family whose every entry is a LAN
// host's, the address chosen on the prefix interface is all there is to
// read, and neither an echo endpoint nor another interface is asked.
#include <utility>

#include "norwik/source/sources.h"

namespace norwik {
namespace {

class PrefixInterfaceSource : public OneInterfaceSource {
 public:
  using OneInterfaceSource::OneInterfaceSource;

  // The interface's address, marked as the prefix's.
  Task<AddressReading> Read() override {
    const AddressReading prefix =
        co_await ReadInterface(loop_, settings_.Interface, settings_.Family);
    AddressReading out;
    for (const std::string& a : prefix.Addresses) out.Addresses.push_back("prefix " + a);
    co_return out;
  }

  Task<Result<Ipv6Prefix>> Prefix(const std::string& probed) override {
    co_return co_await PrefixOf(loop_, settings_, settings_.Interface, probed);
  }
};

}  // namespace

std::unique_ptr<AddressSource> MakePrefixInterfaceSource(const SourceSpec& settings,
                                                         const SourceContext& context) {
  return std::make_unique<PrefixInterfaceSource>(settings, context);
}

}  // namespace norwik
