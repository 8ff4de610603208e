// The prefix interface source: for an IPv6 family whose every entry is a LAN
// host's, the address chosen on the prefix interface is all there is to
// read, and neither an echo endpoint nor another interface is asked.
#include <utility>

#include "norwik/os/iface.h"
#include "norwik/source/sources.h"

namespace norwik {
namespace {

class PrefixInterfaceSource : public AddressSource {
 public:
  PrefixInterfaceSource(SourceSpec spec, const SourceContext& context)
      : spec_(std::move(spec)), loop_(context.Loop) {}

  const SourceSpec& Spec() const override { return spec_; }

  Task<Result<std::string>> Probe() override {
    co_return co_await InterfaceAddress(loop_, spec_.Interface, spec_.Family);
  }

  Task<AddressReading> Read() override {
    const AddressReading prefix = co_await ReadInterface(loop_, spec_.Interface, spec_.Family);
    AddressReading out;
    for (const std::string& a : prefix.Addresses) out.Addresses.push_back("prefix " + a);
    co_return out;
  }

  Task<Result<Ipv6Prefix>> Prefix(const std::string& probed) override {
    co_return co_await PrefixOf(loop_, spec_, spec_.Interface, probed);
  }

 private:
  const SourceSpec spec_;
  EventLoop& loop_;
};

}  // namespace

std::unique_ptr<AddressSource> MakePrefixInterfaceSource(const SourceSpec& spec,
                                                         const SourceContext& context) {
  return std::make_unique<PrefixInterfaceSource>(spec, context);
}

}  // namespace norwik
