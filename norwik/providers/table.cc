#include "norwik/providers/table.h"

#include <algorithm>

#include "norwik/providers/alidns/row.h"
#include "norwik/providers/cloudflare/row.h"
#include "norwik/providers/dnspod/row.h"

namespace norwik {

std::span<const ProviderRow> Providers() {
  static const ProviderRow kRows[] = {DnspodRow(), AliDnsRow(), CloudflareRow()};
  return kRows;
}

const ProviderRow* FindProvider(std::string_view name) {
  const std::span<const ProviderRow> rows = Providers();
  auto it = std::find_if(rows.begin(), rows.end(),
                         [&](const ProviderRow& row) { return name == row.Name; });
  return it == rows.end() ? nullptr : &*it;
}

std::unique_ptr<RecordUpdater> MakeRecordUpdater(const ProviderChoice& choice, HttpClient& http,
                                                 const ProviderOptions& options) {
  if (!choice.Row || !choice.Settings) return nullptr;
  return choice.Row->Make(*choice.Settings, http, options);
}

}  // namespace norwik
