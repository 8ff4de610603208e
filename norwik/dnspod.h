// norwik/dnspod.h
//
// The client of the DNSPod HTTP API: the record list of a zone (Record.List),
// kept in a per-zone cache, and the update of one A record (Record.Ddns). Every
// call is a form POST with a 10-second limit through the shared HTTP client;
// nothing is logged, nothing retried, and every failure comes back as an error
// value. Knows nothing of the schedule or the log.
//
// Every call is a task on the event loop: runs may call SetDdnsRecord on one
// client while others wait on the network, also for the same zone; the last
// list stored for a zone wins. Runs on the loop's thread only.
#ifndef NORWIK_NORWIK_DNSPOD_H_
#define NORWIK_NORWIK_DNSPOD_H_

#include <chrono>
#include <map>
#include <string>

#include "norwik/error.h"
#include "norwik/form.h"
#include "norwik/http.h"
#include "norwik/json_reply.h"
#include "norwik/task.h"

namespace norwik {

inline constexpr char kRecordNotFound[] = "record not found";
inline constexpr char kUpdateRecordError[] = "update record error";

// What an update run needs of a provider: the seam that run tests fake.
class RecordUpdater {
 public:
  virtual ~RecordUpdater() = default;
  // Makes the A record `subDomain` of zone `domain` hold `value`.
  virtual Task<Error> SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                                    const std::string& value) = 0;
};

class DNSPod : public RecordUpdater {
 public:
  // `http` must outlive the client. `apiUrl` is the base URL without a
  // trailing "/"; the methods are appended to it.
  DNSPod(std::string loginToken, std::string apiUrl, HttpClient& http,
         std::chrono::milliseconds timeout = kExchangeTimeout);

  // POSTs `form` to `url`; the reply body whatever its status code, or the
  // transport's error.
  Task<Result<std::string>> PostFormRequest(const std::string& url, const Form& form);

  // Fetches the record list of `domain` and, when its status code is "1",
  // stores it in the cache. Errors: the transport's or decoder's text; for a
  // refused list its status message (possibly empty); the cache untouched.
  Task<Error> GetRecordList(const std::string& domain);

  // Fetches the zone's list, takes the first A record named `subDomain` and,
  // unless it already holds `value`, asks Record.Ddns to set it. Errors: those
  // of GetRecordList and PostFormRequest, the decoder's, kRecordNotFound (no
  // such record, or one without id) and kUpdateRecordError (code not "1").
  Task<Error> SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                            const std::string& value) override;

  // The cached list of `domain`, or null; valid until the next list of the
  // zone is stored.
  const RecordList* CachedRecordList(const std::string& domain) const;

  const std::string LoginToken;

 private:
  Form publicRequest() const;

  const std::string apiUrl_;
  HttpClient& http_;
  const std::chrono::milliseconds timeout_;

  // The RecordList cache: the last list fetched for each zone.
  std::map<std::string, RecordList> recordList_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_DNSPOD_H_
