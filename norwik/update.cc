#include "norwik/update.h"

namespace norwik {

Task<void> UpdateDdnsRecord(RecordUpdater& client, const Config& config, const AddressProbe& probe,
                            LastPublicIp& lastPublicIp, Logger& log) {
  auto [ip, err] = co_await probe();
  if (err.Failed()) co_return;  // a failed probe ends the run without a word

  if (ip == lastPublicIp.Get()) {
    log.Log(FormatMessage(kUnchangedFormat, {ip}));
    co_return;
  }

  bool allRefreshed = true;
  for (const DomainConfig& entry : config.DomainList) {
    const Error entryErr = co_await client.SetDdnsRecord(entry.Domain, entry.Prefix, ip);
    if (entryErr.Failed()) {
      allRefreshed = false;
      log.Log(FormatMessage(kFailedFormat, {ip, entry.Prefix, entry.Domain}));
    } else {
      log.Log(FormatMessage(kRefreshedFormat, {ip, entry.Prefix, entry.Domain}));
    }
  }
  if (allRefreshed) lastPublicIp.Set(ip);
}

}  // namespace norwik
