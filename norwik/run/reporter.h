// norwik/run/reporter.h
//
// The run's one seam for what it has to say. Every outcome of a run (a
// record set, confirmed or failed, a probe that failed, every entry already
// right, the end of a run) goes to a Reporter, in the order it happens; the
// log (log_reporter.h), the service manager's status (status.h), the
// on_change program (hook.h) and the push channels (push.h) are reporters
// behind it, and a new output is one more. Reporters run on the loop's
// thread, inside the run: they must not wait (what takes time, a program or
// a delivery, goes on in a task of its own).
#ifndef NORWIK_NORWIK_RUN_REPORTER_H_
#define NORWIK_NORWIK_RUN_REPORTER_H_

#include <chrono>
#include <string>
#include <vector>

#include "norwik/base/ip_family.h"
#include "norwik/providers/provider.h"
#include "norwik/run/plan.h"
#include "norwik/source/address_source.h"

namespace norwik {

// What became of one record in a run.
struct RecordEvent {
  bool Failed = false;
  RecordSpec Record;
  size_t Source = 0;     // the index of the entry's address source
  std::string Address;   // the probed address
  std::string Previous;  // the record's value before the change, when known
  int Ttl = 0;           // the TTL sent or kept (ApiOutcome::Ttl); 0 when unknown
  // A failure's reason as it came (printable, bounded), and when the record
  // is tried again (0: not said). Reporters say both with FailureText.
  std::string Reason;
  std::chrono::milliseconds RetryIn{0};
  // On success: the provider changed the record's value (Previous is what
  // it held); it did so by creating the record (create_missing); a re-check
  // found it changed behind norwik's back and set it back. All false: the
  // provider found it right already.
  bool Changed = false;
  bool Created = false;
  bool Corrected = false;
};

// A failure's reason and when the record is tried again.
inline constexpr char kRetryFormat[] = "%s，%s后重试";

// "30 秒" or "5 分钟": how long `wait` lasts, in whole minutes when it is.
std::string WaitText(std::chrono::milliseconds wait);

// What reporters say of a failed `event`: "REASON，30 秒后重试", or the
// reason alone when no retry is said.
std::string FailureText(const RecordEvent& event);

// Each method's default says nothing: a reporter overrides what it hears.
class Reporter {
 public:
  virtual ~Reporter() = default;
  // The probe of `source` failed for `reason`; `newReason` when the streak
  // of failures had another reason, or none, before.
  virtual void ProbeFailed(const SourceSpec& /*source*/, const std::string& /*reason*/,
                           bool /*newReason*/) {}
  // Every entry of `source` holds `address`: nothing was asked of anyone,
  // or a re-check found every record right.
  virtual void Unchanged(const SourceSpec& /*source*/, const std::string& /*address*/) {}
  // A record that a run asked the provider about (but for one that a
  // re-check found right), or one that failed without asking: the
  // credential was refused earlier in the run, or a LAN host's address could
  // not be made.
  virtual void Record(const RecordEvent& /*event*/) {}
  // A run ended, with `state` as it left it: the scheduled run of `tick`
  // when `scheduled`, else a run of one source that an address event asked
  // for.
  virtual void RunEnded(const UpdateState& /*state*/, bool /*scheduled*/, long long /*tick*/) {}
};

// Tells every reporter in turn, in the order they were added.
class Reporters : public Reporter {
 public:
  // `reporter` must outlive this.
  void Add(Reporter& reporter) { all_.push_back(&reporter); }

  void ProbeFailed(const SourceSpec& source, const std::string& reason, bool newReason) override {
    for (Reporter* r : all_) r->ProbeFailed(source, reason, newReason);
  }
  void Unchanged(const SourceSpec& source, const std::string& address) override {
    for (Reporter* r : all_) r->Unchanged(source, address);
  }
  void Record(const RecordEvent& event) override {
    for (Reporter* r : all_) r->Record(event);
  }
  void RunEnded(const UpdateState& state, bool scheduled, long long tick) override {
    for (Reporter* r : all_) r->RunEnded(state, scheduled, tick);
  }

 private:
  std::vector<Reporter*> all_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_REPORTER_H_
