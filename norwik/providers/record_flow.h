// norwik/providers/record_flow.h
//
// RecordFlow: what a provider's client does to make a record hold an
// address, written once for every client that lists, creates and changes
// records one request at a time (both DNSPod clients do). List the name's
// records of the type; when there is none (the provider's explicit word,
// never a reply that failed to say), create it if create_missing allows, at
// most once per record per spacing;
// otherwise compare the first one's value and change it when it differs. A
// client supplies the requests, its own rules for comparing values, and the
// listed record in the provider-neutral ListedRecord.
#ifndef NORWIK_NORWIK_PROVIDERS_RECORD_FLOW_H_
#define NORWIK_NORWIK_PROVIDERS_RECORD_FLOW_H_

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "norwik/base/task.h"
#include "norwik/net/http_client.h"
#include "norwik/providers/provider.h"
#include "norwik/providers/table.h"

namespace norwik {

// The HTTP status of a refusal for too many requests: the credential's.
inline constexpr long kTooManyRequests = 429;

// One record of a name and type as a provider listed it: what changing it
// needs, each as the provider wrote it.
struct ListedRecord {
  std::string Id;
  std::string Value;  // the address, as stored: not always canonical
  std::string Ttl;    // the TTL's text; "" when the list gave none
  std::string Line;   // the provider's name of the resolver line
  // Its TTL is the provider's to keep (a proxied Cloudflare record): an
  // entry's ttl is neither compared with it nor sent.
  bool FixedTtl = false;
};

// The record of `entry` among `listed`, the records of its name and type as
// the provider listed them: the one on entry.Line when the entry names a
// line (none when no record is on it); else the one on the default line,
// else the first listed. Null when there is none.
const ListedRecord* ChooseRecord(std::span<const ListedRecord> listed, const RecordSpec& entry);

// The TTL that a change of `record` for `entry` sends: the entry's own when
// it sets one, else the record's as listed, so that a change never resets
// it; "" when neither is known or the record's TTL is fixed.
std::string TtlToSend(const RecordSpec& entry, const ListedRecord& record);

class RecordFlow : public RecordUpdater {
 public:
  Task<ApiOutcome> SetRecord(const RecordSpec& record, const std::string& value) final;

 protected:
  explicit RecordFlow(const ProviderOptions& options)
      : options_(options), creates_(options.CreateSpacing) {}

  // What a list of a name's records came to: a failure (kNotFound: the
  // provider says there are none), or success with the entry's record
  // (ChooseRecord), or none.
  struct Listed {
    ApiOutcome Outcome;
    std::optional<ListedRecord> Record;
  };
  virtual Task<Listed> list(const RecordSpec& entry) = 0;
  // Whether `record` already holds `value` (canonical text): by default
  // compared as addresses, since the stored text may not be canonical.
  virtual bool holds(const ListedRecord& record, RecordType type, const std::string& value) const;
  // Sets `record`, listed for `entry`, to `value`; on success Changed is the
  // caller's to set.
  virtual Task<ApiOutcome> modify(const RecordSpec& entry, const ListedRecord& record,
                                  const std::string& value) = 0;
  // Creates the record of `entry` with `value`.
  virtual Task<ApiOutcome> create(const RecordSpec& entry, const std::string& value) = 0;

  const ProviderOptions options_;

 private:
  // create(), when create_missing is on and the gate lets it; not found otherwise.
  Task<ApiOutcome> createIfAllowed(const RecordSpec& entry, const std::string& value);

  CreateGate creates_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_RECORD_FLOW_H_
