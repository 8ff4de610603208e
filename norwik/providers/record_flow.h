// norwik/providers/record_flow.h
//
// RecordFlow: what both DNSPod clients do to make a record hold an address,
// written once. List the name's records of the type; when there is none
// (the provider's explicit word, never a reply that failed to say), create
// it if create_missing allows, at most once per record per spacing;
// otherwise compare the first one's value and change it when it differs. A
// client supplies the requests and its own rules for comparing values.
#ifndef NORWIK_NORWIK_PROVIDERS_RECORD_FLOW_H_
#define NORWIK_NORWIK_PROVIDERS_RECORD_FLOW_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "norwik/base/task.h"
#include "norwik/net/http_client.h"
#include "norwik/providers/json_reply.h"
#include "norwik/providers/provider.h"

namespace norwik {

// The line (resolver group) of a record that norwik creates: every resolver.
inline constexpr char kDefaultLine[] = "默认";
// The HTTP status of a refusal for too many requests: the credential's.
inline constexpr long kTooManyRequests = 429;

// How a client behaves, whichever API it speaks.
struct ProviderOptions {
  // Every exchange ends after this long.
  std::chrono::milliseconds Timeout = kExchangeTimeout;
  // A record that does not exist is created (create_missing).
  bool CreateMissing = false;
  // At most one creation per record per this long.
  std::chrono::milliseconds CreateSpacing = kCreateSpacing;
  // Awaited before every request that changes or creates a record, to keep
  // their rate within the API's limits; none when empty.
  std::function<Task<void>()> BeforeChange = nullptr;
};

class RecordFlow : public RecordUpdater {
 public:
  Task<ApiOutcome> SetRecord(const RecordSpec& record, const std::string& value) final;

 protected:
  explicit RecordFlow(const ProviderOptions& options)
      : options_(options), creates_(options.CreateSpacing) {}

  // What a list of a name's records came to: a failure (kNotFound: the
  // provider says there are none), or success with the first record of the
  // name and type, or none.
  struct Listed {
    ApiOutcome Outcome;
    std::optional<RecordInfo> Record;
  };
  virtual Task<Listed> list(const RecordSpec& spec) = 0;
  // Whether `record` already holds `value` (canonical text).
  virtual bool holds(const RecordInfo& record, RecordType type, const std::string& value) const = 0;
  // Sets `record`, listed for `spec`, to `value`; on success Changed is the
  // caller's to set.
  virtual Task<ApiOutcome> modify(const RecordSpec& spec, const RecordInfo& record,
                                  const std::string& value) = 0;
  // Creates the record of `spec` with `value`.
  virtual Task<ApiOutcome> create(const RecordSpec& spec, const std::string& value) = 0;

  const ProviderOptions options_;

 private:
  // create(), when create_missing is on and the gate lets it; not found otherwise.
  Task<ApiOutcome> createIfAllowed(const RecordSpec& spec, const std::string& value);

  CreateGate creates_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_RECORD_FLOW_H_
