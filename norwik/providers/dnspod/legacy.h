// norwik/providers/dnspod/legacy.h
//
// The client of the DNSPod HTTP API, for a login token: SetRecord
// (record_flow.h) lists the records of one name and type in a zone
// (Record.List, narrowed by sub_domain and record_type), keeps the list in a
// cache per zone, name and type, and updates the first one unless it holds
// the address already: an A record with Record.Ddns, an AAAA record with
// Record.Modify (which keeps the record's line and TTL); with
// create_missing, it creates one that does not exist (Record.Create). Every
// call is a form POST with the options' time limit (10 seconds) through the
// shared HTTP client; nothing is logged, nothing retried, and every failure
// comes back as an ApiOutcome whose kind says whether it concerns the
// record, the whole login token, or a record that is not there, and whose
// reason says why, the token blotted out. Knows nothing of the schedule or
// the log.
//
// SetRecord is a task on the event loop: runs may call it on one client
// while others wait on the network, also for the same zone; the last list
// stored for a key wins. Runs on the loop's thread only.
#ifndef NORWIK_NORWIK_PROVIDERS_DNSPOD_LEGACY_H_
#define NORWIK_NORWIK_PROVIDERS_DNSPOD_LEGACY_H_

#include <chrono>
#include <map>
#include <string>
#include <tuple>

#include "norwik/base/error.h"
#include "norwik/base/form.h"
#include "norwik/base/secret.h"
#include "norwik/base/task.h"
#include "norwik/net/http_client.h"
#include "norwik/providers/dnspod/replies.h"
#include "norwik/providers/provider.h"
#include "norwik/providers/record_flow.h"

namespace norwik {

// Whether DNSPod's status `code` (or the HTTP status 429) speaks of the whole
// login token: -1, -2, -7, -8, 83, 85 and 10002.
bool IsAccountLevelCode(const std::string& code);

class DNSPod : public RecordFlow {
 public:
  // `http` must outlive the client. `apiUrl` is the base URL without a
  // trailing "/"; the methods are appended to it. With
  // `options.CreateMissing`, a record that does not exist is created
  // (Record.Create).
  DNSPod(std::string loginToken, std::string apiUrl, HttpClient& http,
         const ProviderOptions& options = {});

 private:
  // Tests reach the steps below one by one (testing/dnspod_peer.h).
  friend class DNSPodTestPeer;

  // POSTs `form` to `url`; the reply whatever its status code, or the
  // transport's error.
  Task<Result<HttpResponse>> PostFormRequest(const std::string& url, const Form& form);

  // Fetches the records named `subDomain` of type `type` in `domain` and,
  // when the status code is "1", stores them in the cache. Failures, the
  // cache untouched: the transport's text; "HTTP STATUS：" and the decoder's
  // text for a reply that does not decode; "DNSPod CODE：MESSAGE" for a
  // refusal, of kind kNotFound for code "10" (no such records).
  Task<ApiOutcome> GetRecordList(const std::string& domain, const std::string& subDomain,
                                 RecordType type = RecordType::kA);

  // The cached list of that name and type, or null; valid until the next
  // list of the same key is stored.
  const RecordList* CachedRecordList(const std::string& domain, const std::string& subDomain,
                                     RecordType type = RecordType::kA) const;

  Form publicRequest() const;
  // `text` with the login token (the pair, or its token part alone), raw or
  // encoded, blotted out.
  std::string withoutToken(const std::string& text) const;
  // "DNSPod CODE：MESSAGE" (the message left out when there is none), blotted.
  std::string providerReason(const std::string& code, const std::string& message) const;
  // The outcome of a transport failure.
  ApiOutcome transportFailure(const Error& err) const;
  // The record of `entry` (ChooseRecord) among those of the cached list of
  // its name and type, when it has an id; none otherwise.
  std::optional<ListedRecord> cachedRecord(const RecordSpec& entry) const;
  // An account failure for the account-level codes and for HTTP 429; an
  // entry failure otherwise.
  static ApiOutcome::Kind failureKind(const std::string& code, long httpStatus);
  // The flow's steps: Record.List, Record.Ddns or Record.Modify, Record.Create.
  Task<Listed> list(const RecordSpec& entry) override;
  bool holds(const ListedRecord& record, RecordType type, const std::string& value) const override;
  Task<ApiOutcome> modify(const RecordSpec& entry, const ListedRecord& record,
                          const std::string& value) override;
  Task<ApiOutcome> create(const RecordSpec& entry, const std::string& value) override;
  // Sends the form of a change of `entry`'s record to `path` and reads its
  // reply.
  Task<ApiOutcome> changeRecord(const char* path, Form form, const RecordSpec& entry);
  // The outcome of a reply whose body did not decode.
  ApiOutcome undecodable(const HttpResponse& reply, const Error& err) const;

  const std::string loginToken_;
  const std::string apiUrl_;
  HttpClient& http_;
  Secrets secrets_;

  // The RecordList cache: the last list fetched for each zone, name and type.
  std::map<std::tuple<std::string, std::string, RecordType>, RecordList> recordList_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_DNSPOD_LEGACY_H_
