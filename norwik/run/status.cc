#include "norwik/run/status.h"

#include <algorithm>

namespace norwik {

std::string StatusText(const Config& config, const UpdateState& state,
                       const TimeOfTick& timeOfTick) {
  std::string out;
  for (size_t source = 0; source < config.Sources.size() && source < state.Sources.size();
       ++source) {
    const UpdateState::Source& fam = state.Sources[source];
    if (!out.empty()) out += "；";
    out += config.Sources[source].Family == IpFamily::kIpv6 ? "IPv6" : "IPv4";
    if (fam.Address.empty()) {
      out += " 获取地址失败";
      continue;
    }
    int holding = 0;
    int failing = 0;
    long long nextTry = 0;
    for (size_t i = 0; i < config.DomainList.size() && i < state.Entries.size(); ++i) {
      if (config.DomainList[i].Source != source) continue;
      const UpdateState::Entry& e = state.Entries[i];
      // A LAN host's record holds an address of its own.
      const std::string& want = e.Target.empty() ? fam.Address : e.Target;
      if (e.Published == want) {
        ++holding;
      } else if (e.Failures > 0 && (e.FailedFor == want || e.FailedFor == fam.Address)) {
        ++failing;
        nextTry = nextTry == 0 ? e.RetryTick : std::min(nextTry, e.RetryTick);
      }
    }
    out += " " + fam.Address + "：" + std::to_string(holding) + " 条记录正确";
    if (failing > 0) {
      out += "，" + std::to_string(failing) + " 条失败（" + timeOfTick(nextTry) + " 重试）";
    }
  }
  if (state.AccountResumeTick > state.LatestTick) {
    out += "；账号暂停至 " + timeOfTick(state.AccountResumeTick);
  }
  out += "；最近检查 " + timeOfTick(state.LatestTick);
  return out;
}

void StatusReporter::RunEnded(const UpdateState& state, bool scheduled, long long tick) {
  if (!notifier_.Enabled()) return;
  if (scheduled && tick == 0) notifier_.Send("READY=1");
  notifier_.Send("STATUS=" + StatusText(config_, state, timeOfTick_));
}

}  // namespace norwik
