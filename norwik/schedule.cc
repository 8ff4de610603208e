#include "norwik/schedule.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

namespace norwik {
namespace {

// A run waits on the network and decodes replies; it needs little stack.
constexpr size_t kRunStackBytes = 512 * 1024;

// The threads that run tasks: one per task under way, plus at most one that
// waits for the next task. Lives as long as the process.
class TaskThreads {
 public:
  void Start(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (idle_ > static_cast<int>(queue_.size())) {
        queue_.push_back(std::move(task));
        ready_.notify_one();
        return;
      }
    }
    spawn(std::move(task));
  }

 private:
  struct Start_ {
    TaskThreads* threads;
    std::function<void()> task;
  };

  static void* main(void* arg) {
    std::unique_ptr<Start_> start(static_cast<Start_*>(arg));
    start->threads->work(std::move(start->task));
    return nullptr;
  }

  void spawn(std::function<void()> task) {
    auto start = std::make_unique<Start_>(Start_{this, std::move(task)});
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kRunStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &TaskThreads::main, start.get()) == 0) {
      (void)start.release();  // the thread owns it now
    } else {
      // No thread to be had (resources exhausted): run it here rather than
      // lose the run; the schedule is late by that much.
      start->task();
    }
    pthread_attr_destroy(&attr);
  }

  void work(std::function<void()> task) {
    while (true) {
      task();
      task = nullptr;
      std::unique_lock lock(mu_);
      if (idle_ > 0) return;  // one waiting thread is enough
      ++idle_;
      ready_.wait(lock, [&] { return !queue_.empty(); });
      --idle_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
  }

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  int idle_ = 0;                             // threads waiting for a task; guarded by mu_
};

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
  static TaskThreads* threads = new TaskThreads;  // never destroyed: tasks may outlive main
  threads->Start(std::move(task));
}

void RunSchedule(const std::function<void()>& run, TickSource& ticks, const TaskStarter& start) {
  start(run);
  while (ticks.WaitTick()) start(run);
}

}  // namespace norwik
