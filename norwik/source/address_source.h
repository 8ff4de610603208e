// norwik/source/address_source.h
//
// Where an address comes from. A SourceSpec says what a configuration asks
// for (the echo endpoints of a family, an interface, or the interface of
// LAN hosts' prefix); an AddressSource, made from it by MakeAddressSource
// (sources.h), finds the public address, says what the kernel's address
// events should compare, and gives the prefix that LAN hosts' records are
// made from. Entries whose SourceSpec is the same share one source, and one probe
// a run. This header holds declarations only: the run, the configuration
// and their tests need nothing of the sockets behind a source.
#ifndef NORWIK_NORWIK_SOURCE_ADDRESS_SOURCE_H_
#define NORWIK_NORWIK_SOURCE_ADDRESS_SOURCE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "norwik/base/address.h"
#include "norwik/base/error.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/task.h"

namespace norwik {

// One source, as a configuration gives it.
struct SourceSpec {
  enum Kind {
    kEcho,             // the family's echo endpoints, tried in order
    kInterface,        // the address of a local interface
    kPrefixInterface,  // IPv6 LAN hosts alone: the prefix interface's own address
  };
  Kind What = kEcho;
  IpFamily Family = IpFamily::kIpv4;
  std::vector<std::string> Urls{};  // kEcho
  std::string Interface{};          // kInterface, kPrefixInterface
  // IPv6: the interface whose prefix LAN hosts' records are made from (its
  // address events followed too); "" for the source's own reading.
  std::string PrefixInterface{};
  // kEcho: the interface the echo requests go out through
  // ("ip_url_interface"); "" for the one the routing table picks.
  std::string UrlInterface{};
  // Its place among the configuration's sources: what runs, reporters and
  // the address watcher know it by.
  size_t Index = 0;

  bool operator==(const SourceSpec&) const = default;
};

// What a source gives now, for the kernel's address events to compare.
//   An interface: the one address the interface probe would choose (global,
//   not temporary, deprecated or tentative); none when it has none.
//   Echo endpoints: every global address of every interface but loopback,
//   and whether the family has a default route; a change there means the
//   public address may have changed.
//   A prefix interface: its address, marked "prefix ".
struct AddressReading {
  std::vector<std::string> Addresses;  // canonical text, sorted, no repeats
  bool DefaultRoute = false;

  bool operator==(const AddressReading&) const = default;
  // Something to publish, or to probe for.
  bool Usable() const { return !Addresses.empty(); }
};

// What LAN hosts' records are made from: an address the router holds, and
// the length of the prefix it lies in.
struct Ipv6Prefix {
  Ipv6Bytes Source{};
  int Length = 64;
};

class AddressSource {
 public:
  virtual ~AddressSource() = default;
  virtual const SourceSpec& Settings() const = 0;
  IpFamily Family() const { return Settings().Family; }
  // The public address, in canonical text.
  virtual Task<Result<std::string>> Probe() = 0;
  // What the address events' checks compare.
  virtual Task<AddressReading> Read() = 0;
  // The prefix of LAN hosts' records, `probed` being this source's address
  // of the run.
  virtual Task<Result<Ipv6Prefix>> Prefix(const std::string& probed) = 0;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_SOURCE_ADDRESS_SOURCE_H_
