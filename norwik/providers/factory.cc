#include "norwik/providers/factory.h"

#include "norwik/providers/dnspod.h"
#include "norwik/providers/dnspod_api3.h"

namespace norwik {

std::unique_ptr<RecordUpdater> MakeRecordUpdater(const Credential& credential, HttpClient& http,
                                                 const ProviderOptions& options) {
  switch (credential.What) {
    case Credential::kLoginToken:
      return std::make_unique<DNSPod>(credential.LoginToken, credential.ApiUrl, http, options);
    case Credential::kKeyPair:
      return std::make_unique<DNSPodApi3>(credential.SecretId, credential.SecretKey,
                                          credential.ApiUrl, http, options);
    case Credential::kNone:
      break;
  }
  return nullptr;
}

}  // namespace norwik
