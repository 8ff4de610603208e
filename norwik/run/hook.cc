#include "norwik/run/hook.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include "norwik/os/child.h"
#include "norwik/os/trusted_program.h"

namespace norwik {

std::vector<std::string> HookEnvironment(const RecordEvent& event) {
  std::vector<std::string> env{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  for (const char* name : {"TZ", "LANG", "LC_ALL"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.push_back(std::string("NORWIK_RESULT=") + (event.Failed ? "failed" : "refreshed"));
  env.push_back("NORWIK_RECORD=" + event.Record.FullName());
  env.push_back("NORWIK_DOMAIN=" + event.Record.Zone);
  env.push_back("NORWIK_PREFIX=" + event.Record.Name);
  env.push_back(std::string("NORWIK_TYPE=") + RecordTypeName(event.Record.Type));
  env.push_back("NORWIK_LINE=" + event.Record.LineName());
  env.push_back("NORWIK_TTL=" + (event.Ttl > 0 ? std::to_string(event.Ttl) : std::string()));
  env.push_back("NORWIK_ADDRESS=" + event.Address);
  env.push_back("NORWIK_PREVIOUS=" + event.Previous);
  env.push_back("NORWIK_REASON=" + FailureText(event));
  return env;
}

HookRunner::HookRunner(EventLoop& loop, Logger& log, std::string program, bool verbose,
                       std::chrono::milliseconds limit)
    : loop_(loop), log_(log), program_(std::move(program)), verbose_(verbose), limit_(limit) {}

void HookRunner::Push(RecordEvent event) {
  if (stopped_) return;
  if (pending_.size() >= kMaxPendingHooks) {
    if (dropped_ == 0) firstDropped_ = pending_.front();
    ++dropped_;
    pending_.pop_front();
  }
  pending_.push_back(std::move(event));
  if (draining_) return;
  draining_ = true;
  loop_.Spawn(drain());
}

Task<void> HookRunner::drain() {
  while (!pending_.empty() && !stopped_) {
    const RecordEvent event = std::move(pending_.front());
    pending_.pop_front();
    const std::string what = co_await runOne(event);
    if (verbose_ && !what.empty()) {
      log_.Log(FormatMessage(kHookFormat, {event.Record.ShownName(), what}),
               Priority::kWarning);
    }
    // Events dropped while that one ran: said once, by the first of them.
    if (dropped_ > 0) {
      if (verbose_) {
        log_.Log(FormatMessage(kHookFormat,
                               {firstDropped_.Record.ShownName(),
                                "等待中的事件超过 " + std::to_string(kMaxPendingHooks) +
                                    " 个，已丢弃最早的 " + std::to_string(dropped_) + " 个"}),
                 Priority::kWarning);
      }
      dropped_ = 0;
    }
  }
  draining_ = false;
}

Task<std::string> HookRunner::runOne(const RecordEvent& event) {
  // Checked again at every start, and started by the path that check
  // resolved (no link left in it): a program, link or folder replaced or
  // loosened since is not run. Its name is the path as configured, which a
  // program reached through a link may go by (a busybox applet does).
  Result<std::string> trusted = CheckTrustedProgram(program_);
  if (trusted.Err.Failed()) co_return "无法启动：" + trusted.Err.Text();
  Result<Child> started = SpawnChild(trusted.Value, HookEnvironment(event), program_);
  if (started.Err.Failed()) co_return "无法启动：" + started.Err.Text();
  const Child& child = started.Value;
  running_ = child.Pid;
  ChildEnd end = co_await WaitChild(loop_, child, EventLoop::Clock::now() + limit_);
  running_ = 0;
  if (end.What == ChildEnd::kDeadline) {
    (void)::kill(-child.Pid, SIGKILL);
    (void)co_await WaitChild(loop_, child, EventLoop::Clock::time_point::max());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit_).count();
    co_return std::to_string(seconds) + " 秒后仍未结束，已终止";
  }
  // Gone without a status: it ended, and that is all there is to say.
  if (end.What == ChildEnd::kGone) co_return "";
  const int status = end.Status;
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    co_return code == 0 ? "" : "退出状态 " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) co_return "被信号 " + std::to_string(WTERMSIG(status)) + " 终止";
  co_return "";
}

Task<void> HookRunner::Stop(EventLoop::Clock::time_point deadline) {
  stopped_ = true;
  pending_.clear();
  while (running_ != 0 && EventLoop::Clock::now() < deadline) {
    co_await loop_.SleepUntil(
        std::min(deadline, EventLoop::Clock::now() + std::chrono::milliseconds(10)));
  }
  if (running_ != 0) (void)::kill(-running_, SIGKILL);
}

}  // namespace norwik
