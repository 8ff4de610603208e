// norwik/source/sources.h
//
// The table of source kinds, and what every kind shares: a source is made
// by its kind's row, with the loop and the HTTP client it reads through.
// One file a kind: echo.cc, interface.cc, prefix_interface.cc.
#ifndef NORWIK_NORWIK_SOURCE_SOURCES_H_
#define NORWIK_NORWIK_SOURCE_SOURCES_H_

#include <memory>
#include <span>
#include <string>
#include <utility>

#include "norwik/net/http_client.h"
#include "norwik/os/loop.h"
#include "norwik/source/address_source.h"

namespace norwik {

// What a source reads through; both must outlive it.
struct SourceContext {
  EventLoop& Loop;
  HttpClient& Http;
};

// One kind of source: its name (for the map and the tests) and how one is made.
struct SourceKind {
  SourceSpec::Kind What;
  const char* Name;
  std::unique_ptr<AddressSource> (*Make)(const SourceSpec& spec, const SourceContext& context);
};

// Every kind, one row each.
std::span<const SourceKind> SourceKinds();

// The source `spec` asks for, made by its kind's row.
std::unique_ptr<AddressSource> MakeAddressSource(const SourceSpec& spec,
                                                 const SourceContext& context);

// The kinds' makers (echo.cc, interface.cc, prefix_interface.cc).
std::unique_ptr<AddressSource> MakeEchoSource(const SourceSpec& spec, const SourceContext& context);
std::unique_ptr<AddressSource> MakeInterfaceSource(const SourceSpec& spec,
                                                   const SourceContext& context);
std::unique_ptr<AddressSource> MakePrefixInterfaceSource(const SourceSpec& spec,
                                                         const SourceContext& context);

// What the kinds that read one interface share: its spec, its loop, and a
// probe of the address the interface probe chooses on spec.Interface.
class OneInterfaceSource : public AddressSource {
 public:
  OneInterfaceSource(SourceSpec spec, const SourceContext& context)
      : spec_(std::move(spec)), loop_(context.Loop) {}
  const SourceSpec& Spec() const final { return spec_; }
  Task<Result<std::string>> Probe() final;

 protected:
  const SourceSpec spec_;
  EventLoop& loop_;
};

// What the kinds share.
//
// The reading of interface `name`: the address the interface probe would
// choose; none when it has none (or is gone).
Task<AddressReading> ReadInterface(EventLoop& loop, std::string name, IpFamily family);
// `own` with the prefix interface's reading added, each address marked
// "prefix ", when `spec` has one.
Task<AddressReading> WithPrefixReading(EventLoop& loop, const SourceSpec& spec, AddressReading own);
// The prefix of `spec`'s prefix interface when it has one, else of
// interface `fallback` when given, else `probed` as a /64.
Task<Result<Ipv6Prefix>> PrefixOf(EventLoop& loop, const SourceSpec& spec,
                                  const std::string& fallback, const std::string& probed);

}  // namespace norwik

#endif  // NORWIK_NORWIK_SOURCE_SOURCES_H_
