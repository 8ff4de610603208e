// norwik/providers/factory.h
//
// The one place where a provider is chosen: the client of the API that the
// configuration's credential is for.
#ifndef NORWIK_NORWIK_PROVIDERS_FACTORY_H_
#define NORWIK_NORWIK_PROVIDERS_FACTORY_H_

#include <memory>

#include "norwik/net/http_client.h"
#include "norwik/providers/provider.h"
#include "norwik/providers/record_flow.h"

namespace norwik {

// The client for `credential` (null for Credential::kNone). `http` must
// outlive it.
std::unique_ptr<RecordUpdater> MakeRecordUpdater(const Credential& credential, HttpClient& http,
                                                 const ProviderOptions& options = {});

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_FACTORY_H_
