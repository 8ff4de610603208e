// norwik/providers/provider.h
//
// The seam between the update run and a DNS provider: what a run asks of one
// (make a record hold an address) and what comes back. Knows no wire format,
// no HTTP and no event loop beyond the Task type, so the run and its tests
// compile without any of them. A provider is used from the loop's one thread.
#ifndef NORWIK_NORWIK_PROVIDERS_PROVIDER_H_
#define NORWIK_NORWIK_PROVIDERS_PROVIDER_H_

#include <chrono>
#include <compare>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "norwik/base/error.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/task.h"

namespace norwik {

// The records norwik keeps: an A record holds an IPv4 address, an AAAA
// record an IPv6 one.
enum class RecordType { kA, kAaaa };

// "A" or "AAAA", as DNS and the providers write it.
inline const char* RecordTypeName(RecordType type) {
  return type == RecordType::kAaaa ? "AAAA" : "A";
}

// The address family a record of `type` holds.
inline IpFamily FamilyOf(RecordType type) {
  return type == RecordType::kAaaa ? IpFamily::kIpv6 : IpFamily::kIpv4;
}

// The line that every provider's console calls the default one.
inline constexpr char kDefaultLineName[] = "默认";

// One record as a configuration entry names it, from the file through the
// plan, the provider and every reporter: what keeps two entries apart
// everywhere they are kept or counted.
struct RecordSpec {
  std::string Zone;  // the domain as the provider knows it: "example.com"
  std::string Name;  // the host record within it: "home", "@", "*"
  RecordType Type = RecordType::kA;
  // The resolver line the record is on, as the file names it; "" for the
  // provider's default line.
  std::string Line{};
  // The TTL, in seconds, that every change and creation sets; 0 keeps the
  // record's own (and a created one gets the provider's default).
  int Ttl = 0;

  IpFamily Family() const { return FamilyOf(Type); }
  // "home.example.com": the name as DNS writes it.
  std::string FullName() const { return Name + "." + Zone; }
  // The record as people read it in the log and in messages: its name, and
  // a line other than the default after it, "home.example.com（电信）", so
  // that the records of one name on two lines are never confused.
  std::string ShownName() const {
    return Line.empty() || Line == kDefaultLineName ? FullName() : FullName() + "（" + Line + "）";
  }
  // The line as the file names it, the default one's name when it names
  // none: what on_change and the webhook are told.
  std::string LineName() const { return Line.empty() ? kDefaultLineName : Line; }

  auto operator<=>(const RecordSpec&) const = default;
  bool operator==(const RecordSpec&) const = default;
};

// The reason of a record that is not there, whichever provider says so.
inline constexpr char kRecordNotFound[] = "record not found";

// What one provider call came to: one kind, and on failure its reason.
struct ApiOutcome {
  enum Kind {
    kOk,
    // The request for this record failed: a transport failure, a record
    // that is not there, a refused value. Other records are not concerned.
    kEntryFailure,
    // The failure concerns the credential, not the record: a refused login,
    // a blocked or locked account, too many requests. No further request
    // should be made with it for a while.
    kAccountFailure,
    // The provider answered that the record is not there: an entry-level
    // failure that create_missing may answer by creating it.
    kNotFound,
  };

  static ApiOutcome Failure(Kind kind, std::string reason) {
    ApiOutcome out;
    out.What = kind;
    out.Reason = std::move(reason);
    return out;
  }

  // The provider's explicit word that the record is not there.
  static ApiOutcome NotFound() { return Failure(kNotFound, kRecordNotFound); }

  bool Failed() const { return What != kOk; }

  Kind What = kOk;
  // Why it failed, for a person: "DNSPod -1：登录失败", "HTTP 502：...", or the
  // transport's own text. Never holds a secret.
  std::string Reason;
  // On success: whether the record's value was changed, and what it was.
  bool Changed = false;
  std::string OldValue;
  // On success: the record did not exist and was created (create_missing).
  bool Created = false;
  // The record's TTL in seconds as the call left it: the one sent, or on
  // success the one it kept; 0 when none is known (a creation that took the
  // provider's default, a failure with none sent).
  int Ttl = 0;
};

// A provider that creates missing records (create_missing) does so at most
// once per record per kCreateSpacing, whatever the outcome.
inline constexpr std::chrono::milliseconds kCreateSpacing = std::chrono::hours(1);

// The clock of those creations, one per client.
class CreateGate {
 public:
  explicit CreateGate(std::chrono::milliseconds spacing = kCreateSpacing) : spacing_(spacing) {}
  // Whether `record` may be created now; a yes counts as its creation.
  bool Take(const RecordSpec& record) {
    const auto now = std::chrono::steady_clock::now();
    auto [it, fresh] = last_.try_emplace(record, now);
    if (fresh) return true;
    if (now - it->second < spacing_) return false;
    it->second = now;
    return true;
  }

 private:
  std::chrono::milliseconds spacing_;
  std::map<RecordSpec, std::chrono::steady_clock::time_point> last_;
};

struct ProviderRow;       // table.h: a provider's keys, parser and maker
struct ProviderSettings;  // table.h: what a row's parser made of its keys

// The provider that a configuration names, and what its row made of the
// file's keys for it (table.h); no row when the file gives no complete
// credential. Only the row reads its settings.
struct ProviderChoice {
  const ProviderRow* Row = nullptr;
  std::shared_ptr<const ProviderSettings> Settings;
};

// What an update run needs of a provider: the seam that run tests fake.
class RecordUpdater {
 public:
  virtual ~RecordUpdater() = default;
  // Makes `record` hold the address `value` (canonical text).
  virtual Task<ApiOutcome> SetRecord(const RecordSpec& record, const std::string& value) = 0;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_PROVIDER_H_
