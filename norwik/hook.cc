#include "norwik/hook.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>

#include "norwik/child.h"

namespace norwik {

std::vector<std::string> HookEnvironment(const RecordEvent& event) {
  std::vector<std::string> env{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  for (const char* name : {"TZ", "LANG", "LC_ALL"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.push_back(std::string("NORWIK_RESULT=") + (event.Failed ? "failed" : "refreshed"));
  env.push_back("NORWIK_RECORD=" + event.Prefix + "." + event.Domain);
  env.push_back("NORWIK_DOMAIN=" + event.Domain);
  env.push_back("NORWIK_PREFIX=" + event.Prefix);
  env.push_back(std::string("NORWIK_TYPE=") + RecordTypeName(event.Type));
  env.push_back("NORWIK_ADDRESS=" + event.Address);
  env.push_back("NORWIK_PREVIOUS=" + event.Previous);
  env.push_back("NORWIK_REASON=" + event.Reason);
  return env;
}

HookRunner::HookRunner(EventLoop& loop, Logger& log, std::string program, bool verbose,
                       std::chrono::milliseconds limit)
    : loop_(loop), log_(log), program_(std::move(program)), verbose_(verbose), limit_(limit) {}

void HookRunner::Push(RecordEvent event) {
  if (pending_.size() >= kMaxPendingHooks) pending_.pop_front();
  pending_.push_back(std::move(event));
  if (draining_) return;
  draining_ = true;
  loop_.Spawn(drain());
}

Task<void> HookRunner::drain() {
  while (!pending_.empty()) {
    const RecordEvent event = std::move(pending_.front());
    pending_.pop_front();
    const std::string what = co_await runOne(event);
    if (verbose_ && !what.empty()) {
      log_.Log(FormatMessage(kHookFormat, {event.Prefix, event.Domain, what}), Priority::kWarning);
    }
  }
  draining_ = false;
}

Task<std::string> HookRunner::runOne(const RecordEvent& event) {
  Result<Child> started = SpawnChild(program_, HookEnvironment(event));
  if (started.Err.Failed()) co_return "无法启动：" + started.Err.Text();
  const Child& child = started.Value;
  std::optional<int> status =
      co_await WaitChild(loop_, child, EventLoop::Clock::now() + limit_);
  if (!status) {
    (void)::kill(-child.Pid, SIGKILL);
    status = co_await WaitChild(loop_, child, EventLoop::Clock::time_point::max());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit_).count();
    co_return std::to_string(seconds) + " 秒后仍未结束，已终止";
  }
  if (WIFEXITED(*status)) {
    const int code = WEXITSTATUS(*status);
    co_return code == 0 ? "" : "退出状态 " + std::to_string(code);
  }
  if (WIFSIGNALED(*status)) co_return "被信号 " + std::to_string(WTERMSIG(*status)) + " 终止";
  co_return "";
}

}  // namespace norwik
