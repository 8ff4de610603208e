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
  std::unique_ptr<AddressSource> (*Make)(const SourceSpec& settings, const SourceContext& context);
};

// Every kind, one row each.
std::span<const SourceKind> SourceKinds();

// The source `settings` asks for, made by its kind's row.
std::unique_ptr<AddressSource> MakeAddressSource(const SourceSpec& settings,
                                                 const SourceContext& context);

// The kinds' makers (echo.cc, interface.cc, prefix_interface.cc).
std::unique_ptr<AddressSource> MakeEchoSource(const SourceSpec& settings,
                                              const SourceContext& context);
std::unique_ptr<AddressSource> MakeInterfaceSource(const SourceSpec& settings,
                                                   const SourceContext& context);
std::unique_ptr<AddressSource> MakePrefixInterfaceSource(const SourceSpec& settings,
                                                         const SourceContext& context);

// What the kinds that read one interface share: its settings, its loop, and a
// probe of the address the interface probe chooses on settings.Interface.
class OneInterfaceSource : public AddressSource {
 public:
  OneInterfaceSource(SourceSpec settings, const SourceContext& context)
      : settings_(std::move(settings)), loop_(context.Loop) {}
  const SourceSpec& Settings() const final { return settings_; }
  Task<Result<std::string>> Probe() final;

 protected:
  const SourceSpec settings_;
  EventLoop& loop_;
};

// What the kinds share.
//
// The reading of interface `name`: the address the interface probe would
// choose; none when it has none (or is gone).
Task<AddressReading> ReadInterface(EventLoop& loop, std::string name, IpFamily family);
// `own` with the prefix interface's reading added, each address marked
// "prefix ", when `settings` has one.
Task<AddressReading> WithPrefixReading(EventLoop& loop, const SourceSpec& settings,
                                       AddressReading own);
// The prefix of `settings`'s prefix interface when it has one, else of
// interface `fallback` when given, else `probed` as a /64.
Task<Result<Ipv6Prefix>> PrefixOf(EventLoop& loop, const SourceSpec& settings,
                                  const std::string& fallback, const std::string& probed);

}  // namespace norwik

#endif  // NORWIK_NORWIK_SOURCE_SOURCES_H_
