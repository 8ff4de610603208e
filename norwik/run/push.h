// norwik/run/push.h
//
// Push channels: what the runs did, told to the services that users read on
// their phones (WeCom, DingTalk and Feishu bots, ServerChan, Bark, ntfy,
// Telegram, or any webhook). The PushReporter gathers a run's records into
// one message per channel: the records set to a new value and, where the
// channel asks for them, a record's first failure since it was last right
// and its recovery. Each channel delivers its messages from a task of its
// own, through the HTTP client, trying a failed one again after 10 and then
// 60 seconds: nothing here ever holds a run back. The services' keys (in
// the urls, the signing secrets) are never written anywhere but to the
// service.
#ifndef NORWIK_NORWIK_RUN_PUSH_H_
#define NORWIK_NORWIK_RUN_PUSH_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/log.h"
#include "norwik/base/period.h"
#include "norwik/base/secret.h"
#include "norwik/base/task.h"
#include "norwik/config.h"
#include "norwik/net/http_client.h"
#include "norwik/os/loop.h"
#include "norwik/run/reporter.h"

namespace norwik {

inline constexpr size_t kMaxPendingPushes = 64;
// Push exchanges in flight at once, across all channels.
inline constexpr size_t kMaxPushesInFlight = 4;
// A label of a webhook's host this long or longer is a secret (PushSecrets):
// a capability host's random label is, a word such as "ntfy" or "hooks" is
// not.
inline constexpr size_t kMinHostLabelSecret = 8;
// Verbose mode: what became of a message that was not delivered.
inline constexpr char kPushFormat[] = "%s：%s，%s\n";

// One record's line in a message.
struct PushItem {
  // kRight: already holding the address; kNoAddress: the address of the
  // family of Event.Type could not be had (Event.Reason says why). Both only
  // in the start-up message.
  enum Kind { kChanged, kFailed, kRecovered, kRight, kNoAddress };
  Kind What = kChanged;
  RecordEvent Event;
};

// The text of a message: the title's line, then one line per item.
// PushRequest puts no more lines in a message than its service takes, then
// "…（另有 N 条）" for the N left out.
std::string PushText(const std::string& title, const std::vector<PushItem>& items);

// The request that delivers `items` to `channel`, in the format its service
// documents; `nowMs` (milliseconds since the epoch) for the signatures.
HttpRequest PushRequest(const PushChannelConfig& channel, const std::string& title,
                        const std::vector<PushItem>& items, int64_t nowMs);

// What a delivery came to.
enum class PushOutcome {
  kDelivered,
  kRetry,   // a transport error, HTTP 429 or 5xx, or the service's own error code
  kRefused  // another HTTP status: trying again would change nothing
};
// How the service of `type` took a request, from its reply; `why` says
// what went wrong, when it did.
PushOutcome ReadPushReply(PushChannelConfig::Type type, const Result<HttpResponse>& reply,
                          std::string* why);

// The parts of `channel`'s url and settings that are its keys: the url's
// query values, its path past the service's fixed words and its userinfo;
// for a webhook, and an ntfy or Bark server other than the service's own,
// its host (unless an address or localhost) and the host's longer labels
// but the last two; the secret, the chat. What Secrets blots.
std::vector<std::string> PushSecrets(const PushChannelConfig& channel);

// The exchanges that the channels may have in flight at once: Take waits
// on the loop until one is free, in the order of asking; Give frees it.
class PushSlots {
 public:
  // `loop` must outlive this.
  explicit PushSlots(EventLoop& loop, size_t most = kMaxPushesInFlight);
  Task<void> Take();
  void Give();
  size_t InUse() const { return used_; }

 private:
  EventLoop& loop_;
  const size_t most_;
  size_t used_ = 0;
  std::deque<std::shared_ptr<Event>> waiting_;
};

// One channel's queue and its delivery task.
class PushChannel {
 public:
  // `loop`, `http`, `log` and `slots` (null: no bound) must outlive the
  // channel.
  PushChannel(EventLoop& loop, HttpClient& http, Logger& log, bool verbose,
              PushChannelConfig config, PushRetries retries = kPushRetries,
              PushSlots* slots = nullptr);

  // Queues a message of `items` (not empty), titled `title`.
  void Send(std::string title, std::vector<PushItem> items);
  const PushChannelConfig& Config() const { return config_; }
  size_t Pending() const { return pending_.size(); }

 private:
  struct Message {
    std::string Title;
    std::vector<PushItem> Items;
  };
  Task<void> drain();
  // Tries `message` until it is delivered or given up; what became of it
  // when it was not delivered ("" when it was).
  Task<std::string> deliver(const Message& message);
  void say(const Message& message, const std::string& what);

  EventLoop& loop_;
  HttpClient& http_;
  Logger& log_;
  const bool verbose_;
  const PushChannelConfig config_;
  const PushRetries retries_;
  PushSlots* const slots_;
  Secrets secrets_;
  std::deque<Message> pending_;
  bool draining_ = false;
};

class PushReporter : public Reporter {
 public:
  // Everything must outlive the reporter. `title` heads every message.
  PushReporter(EventLoop& loop, HttpClient& http, Logger& log, const Config& config,
               std::string title, PushRetries retries = kPushRetries);

  void ProbeFailed(const SourceSpec& source, const std::string& reason, bool) override;
  void Record(const RecordEvent& event) override;
  // Sends what the run gathered, one message per channel. After the first
  // run, a channel with "events = …, start" gets instead what became of
  // every record (set, already right or failed, or no address), once.
  void RunEnded(const UpdateState&, bool, long long) override;

 private:
  const std::string title_;
  PushSlots slots_;
  std::vector<std::unique_ptr<PushChannel>> channels_;
  // The records failing since they were last right.
  std::set<RecordSpec> failing_;
  // What this run has to say, by record, in the order the records came.
  std::vector<RecordSpec> order_;
  std::map<RecordSpec, PushItem> gathered_;
  // Until the first run has ended: every record of it, as it came.
  bool started_ = false;
  std::vector<PushItem> firstRun_;
};

// The title of the message that the first run's end sends: "TITLE 已启动".
std::string PushStartTitle(const std::string& title);

// "norwik（HOST）": the title of a message from this machine.
std::string PushTitle();

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_PUSH_H_
