// norwik/testing/dnspod_peer.h
//
// The steps of a DNSPod client that only tests call on their own: the form
// POST, the record list and its cache. The program reaches them only
// through SetRecord.
#ifndef NORWIK_NORWIK_TESTING_DNSPOD_PEER_H_
#define NORWIK_NORWIK_TESTING_DNSPOD_PEER_H_

#include <string>

#include "norwik/providers/dnspod/legacy.h"

namespace norwik {

class DNSPodTestPeer {
 public:
  // `client` must outlive the peer.
  explicit DNSPodTestPeer(DNSPod& client) : client_(client) {}

  Task<Result<HttpResponse>> PostFormRequest(const std::string& url, const Form& form) {
    return client_.PostFormRequest(url, form);
  }
  Task<ApiOutcome> GetRecordList(const std::string& domain, const std::string& subDomain) {
    return client_.GetRecordList(domain, subDomain);
  }
  const RecordList* CachedRecordList(const std::string& domain,
                                     const std::string& subDomain) const {
    return client_.CachedRecordList(domain, subDomain);
  }

 private:
  DNSPod& client_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_TESTING_DNSPOD_PEER_H_
