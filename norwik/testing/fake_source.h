// norwik/testing/fake_source.h
//
// Address sources for tests of the run: each source of a configuration
// answers what the test's probe gives for its family, and LAN hosts' prefix
// is what the test's prefix gives (or the probed address as a /64).
#ifndef NORWIK_NORWIK_TESTING_FAKE_SOURCE_H_
#define NORWIK_NORWIK_TESTING_FAKE_SOURCE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "norwik/config.h"
#include "norwik/source/address_source.h"

namespace norwik::testing {

using FamilyProbe = std::function<Task<Result<std::string>>(IpFamily)>;
using SourceProbe = std::function<Task<Result<std::string>>(const SourceSpec&)>;
using PrefixProbe = std::function<Task<Result<Ipv6Prefix>>()>;

class FakeSource : public AddressSource {
 public:
  FakeSource(SourceSpec settings, const SourceProbe& probe, const PrefixProbe& prefix)
      : settings_(std::move(settings)), probe_(probe), prefix_(prefix) {}
  const SourceSpec& Settings() const override { return settings_; }
  Task<Result<std::string>> Probe() override { return probe_(settings_); }
  Task<AddressReading> Read() override { co_return AddressReading{}; }
  Task<Result<Ipv6Prefix>> Prefix(const std::string& probed) override {
    if (prefix_) co_return co_await prefix_();
    Result<Ipv6Prefix> own;
    if (std::optional<Ipv6Bytes> bytes = ParseIpv6Bytes(probed)) own.Value.Source = *bytes;
    co_return own;
  }

 private:
  const SourceSpec settings_;
  const SourceProbe& probe_;
  const PrefixProbe& prefix_;
};

// One FakeSource per source of a configuration, all asking one probe: of
// the source's family, or of the source itself.
class FakeSources {
 public:
  explicit FakeSources(FamilyProbe probe)
      : probe_([probe = std::move(probe)](const SourceSpec& s) { return probe(s.Family); }) {}
  explicit FakeSources(SourceProbe probe) : probe_(std::move(probe)) {}
  FakeSources(const FakeSources&) = delete;
  FakeSources& operator=(const FakeSources&) = delete;

  // LAN hosts' prefix comes from `prefix` from now on.
  void PrefixWith(PrefixProbe prefix) { prefix_ = std::move(prefix); }
  // Makes the fakes of config.Sources; List() stays the same vector.
  void Fit(const Config& config) {
    made_.clear();
    list_.clear();
    for (const SourceSpec& settings : config.Sources) {
      made_.push_back(std::make_unique<FakeSource>(settings, probe_, prefix_));
      list_.push_back(made_.back().get());
    }
  }
  // Places `config`'s sources (PlaceSources), then makes their fakes.
  void Place(Config& config) {
    PlaceSources(config);
    Fit(config);
  }
  const std::vector<AddressSource*>& List() const { return list_; }

 private:
  SourceProbe probe_;
  PrefixProbe prefix_;
  std::vector<std::unique_ptr<FakeSource>> made_;
  std::vector<AddressSource*> list_;
};

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FAKE_SOURCE_H_
