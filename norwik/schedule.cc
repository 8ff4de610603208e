#include "norwik/schedule.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace norwik {
namespace {

// A run waits on the network and decodes replies; it needs little stack.
constexpr size_t kRunStackBytes = 512 * 1024;

void* runTask(void* arg) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(arg));
  (*task)();
  return nullptr;
}

}  // namespace

void UpdateDdnsRecord(RecordUpdater& client, const Config& config, const AddressProbe& probe,
                      LastPublicIp& lastPublicIp, Logger& log) {
  auto [ip, err] = probe();
  if (err.Failed()) return;  // a failed probe ends the run without a word

  if (ip == lastPublicIp.Get()) {
    log.Log(FormatMessage(kUnchangedFormat, {ip}));
    return;
  }

  bool allRefreshed = true;
  for (const DomainConfig& entry : config.DomainList) {
    if (client.SetDdnsRecord(entry.Domain, entry.Prefix, ip).Failed()) {
      allRefreshed = false;
      log.Log(FormatMessage(kFailedFormat, {ip, entry.Prefix, entry.Domain}));
    } else {
      log.Log(FormatMessage(kRefreshedFormat, {ip, entry.Prefix, entry.Domain}));
    }
  }
  if (allRefreshed) lastPublicIp.Set(ip);
}

PeriodicTicker::PeriodicTicker(std::chrono::nanoseconds period)
    : period_(period), start_(std::chrono::steady_clock::now()) {}

long long PeriodicTicker::NextTick(long long last, std::chrono::nanoseconds elapsed,
                                   std::chrono::nanoseconds period) {
  // Missed grid points are dropped: only the latest one that has passed fires.
  return std::max(last + 1, static_cast<long long>(elapsed / period));
}

bool PeriodicTicker::WaitTick() {
  ticks_ = NextTick(ticks_, std::chrono::steady_clock::now() - start_, period_);
  std::this_thread::sleep_until(start_ + ticks_ * period_);
  return true;
}

void StartDetached(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kRunStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &attr, runTask, owned.get()) == 0) {
    (void)owned.release();  // the thread owns it now
  } else {
    // No thread to be had (resources exhausted): run it here rather than lose
    // the run; the schedule is late by that much.
    (*owned)();
  }
  pthread_attr_destroy(&attr);
}

void RunSchedule(const std::function<void()>& run, TickSource& ticks, const TaskStarter& start) {
  start(run);
  while (ticks.WaitTick()) start(run);
}

}  // namespace norwik
