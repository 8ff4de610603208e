// norwik/update.h
//
// The update run: probe the public address, compare it with the last address
// published and, when it differs, set the A record of every domain entry,
// logging one line per entry; an unchanged address logs one line per run; a
// failed probe logs nothing.
//
// A run is a task on the event loop. Runs may overlap (one waiting on the
// network while the next tick's starts); they share the Config (read only),
// the provider client, the LastPublicIp slot and the logger, all on the
// loop's one thread.
#ifndef NORWIK_NORWIK_UPDATE_H_
#define NORWIK_NORWIK_UPDATE_H_

#include <functional>
#include <string>

#include "norwik/config.h"
#include "norwik/dnspod.h"
#include "norwik/error.h"
#include "norwik/log.h"
#include "norwik/task.h"

namespace norwik {

inline constexpr char kUnchangedFormat[] = "公网IP：%s，没有变化\n";
inline constexpr char kFailedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
inline constexpr char kRefreshedFormat[] = "公网IP：%s，域名记录：%s.%s，刷新成功\n";

// The last address that every entry of a run was set to; empty at start.
class LastPublicIp {
 public:
  const std::string& Get() const { return ip_; }
  void Set(std::string ip) { ip_ = std::move(ip); }

 private:
  std::string ip_;
};

// Finds the public address: the probe's seam.
using AddressProbe = std::function<Task<Result<std::string>>()>;

// One update run. The probed address is stored in `lastPublicIp` only when
// every entry of the run succeeded, so an entry that failed is tried again by
// the next run even when the address stays the same. Everything passed must
// outlive the run.
Task<void> UpdateDdnsRecord(RecordUpdater& client, const Config& config, const AddressProbe& probe,
                            LastPublicIp& lastPublicIp, Logger& log);

}  // namespace norwik

#endif  // NORWIK_NORWIK_UPDATE_H_
