#include "norwik/app.h"

#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "norwik/base/language.h"
#include "norwik/base/log.h"
#include "norwik/config.h"
#include "norwik/net/curl_http.h"
#include "norwik/net/trust_store.h"
#include "norwik/os/address_events.h"
#include "norwik/os/child.h"
#include "norwik/os/harden.h"
#include "norwik/os/loop.h"
#include "norwik/os/notify.h"
#include "norwik/os/self_path.h"
#include "norwik/os/stop_signals.h"
#include "norwik/providers/table.h"
#include "norwik/run/address_watch.h"
#include "norwik/run/hook.h"
#include "norwik/run/log_reporter.h"
#include "norwik/run/push.h"
#include "norwik/run/request_rate.h"
#include "norwik/run/schedule.h"
#include "norwik/run/status.h"
#include "norwik/run/updater.h"
#include "norwik/source/sources.h"
#include "norwik/startup.h"

namespace norwik {
namespace {

// Tells the service manager's watchdog, from a timer of the loop, that the
// loop still turns.
Task<void> pingWatchdog(EventLoop& loop, const SystemdNotifier& notifier) {
  const auto every = std::max<EventLoop::Clock::duration>(
      std::chrono::duration_cast<EventLoop::Clock::duration>(notifier.WatchdogPing()),
      std::chrono::milliseconds(1));
  while (true) {
    notifier.Send("WATCHDOG=1");
    co_await loop.SleepUntil(EventLoop::Clock::now() + every);
  }
}

// What any process of norwik sets first, before it reads anything.
void prepareProcess() {
  // A closed pipe on standard output or error (a log collector restarted,
  // `norwik | head`) must not end the process: the write fails instead, the
  // line is dropped, and the records are kept right all the same.
  ::signal(SIGPIPE, SIG_IGN);
  // Whatever the parent left (an ignored SIGCHLD would make every child
  // vanish unwaited), children are ours to wait for.
  ::signal(SIGCHLD, SIG_DFL);
  HardenProcess();
#if defined(__GLIBC__)
  // A large reply body is mapped and unmapped whole. Left to itself, glibc
  // raises its mapping threshold after the first such free, and the next
  // large body then comes from the heap, whose top a later small block can
  // pin for the rest of the process's life.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// The banner, the command line and the configuration, with what start-up
// says of them. Returns the exit status when the process ends here.
std::optional<int> startUp(int argc, char** argv, std::string& path, Config& config) {
  Welcome();
  const std::string defaultPath = RelativeFile(kConfigFileName);
  CommandLine cmd = ParseCommandLine(std::vector<std::string>(argv, argv + argc), defaultPath);
  if (!cmd.Usage.empty()) {
    WriteStderr(cmd.Usage);
    return 2;
  }
  path = cmd.Path;
  static constexpr Translation kMissingDefault[] = {
      {"; give the configuration file with -c, for example -c %s",
       "；请用 -c 指定配置文件，例如 -c %s"}};
  const std::string missingHint = Say(LanguageFromEnvironment(), kMissingDefault,
                                      kMissingDefault[0].English, {NORWIK_CONFIG_PATH});
  LoadedConfig loaded = GetIniConfig(path, path == defaultPath ? missingHint : "");
  config = std::move(loaded.Value);
  const ConfigDiagnostics& said = loaded.Said;
  // What the file holds but norwik does not use, or looks like a slip: a
  // file written as documented has none, and a misspelt key is said at
  // once, before the line that ends start-up when it explains that line.
  auto writeNotes = [&] {
    for (const std::string& note : said.Notes) {
      WriteStderr(JournalPrefix(Priority::kWarning) + note);
    }
  };
  if (said.Invalid.Failed()) {
    writeNotes();
    WriteStderr(JournalPrefix(Priority::kError) + "norwik: " + said.Invalid.Text() + "\n");
    return 1;
  }
  if (config.Empty()) {
    // Nothing to do is not a failure (status 0), but it is said.
    writeNotes();
    WriteStderr(JournalPrefix(Priority::kError) + said.QuietReason);
    return 0;
  }
  for (const std::string& warning : said.Warnings) {
    WriteStderr(JournalPrefix(Priority::kWarning) + warning);
  }
  writeNotes();
  // The static build, finding no CA certificates where systems keep them.
  if (const std::string line = MissingTrustStoreLine(); !line.empty()) {
    WriteStderr(JournalPrefix(Priority::kWarning) + line);
  }
  return std::nullopt;
}

// The process's parts, which live until it ends, wired together: the
// provider and the Updater, the reporters, the schedule and the address
// watcher. Runs borrow them.
class Daemon {
 public:
  Daemon(const Config& config, const std::string& path, std::chrono::milliseconds period,
         std::chrono::milliseconds hookLimit, PushRetries pushRetries)
      : config_(config),
        // Taken out of the environment at once, whether or not norwik speaks
        // to a service manager: nothing it starts inherits them.
        notifier_(SystemdNotifier::FromEnvironment()),
        http_(loop_),
        provider_(MakeRecordUpdater(
            config.Provider, http_,
            ProviderOptions{.CreateMissing = config.CreateMissing,
                            .BeforeChange = [this] { return changeRate_.Take(); },
                            .BeforeRequest = requestRate_ ? std::function<Task<void>()>([this] {
                              return requestRate_->Take();
                            })
                                                          : nullptr})),
        start_(std::chrono::system_clock::now()),
        logged_(Logger::Default(), config.Verbose, config.Unchanged),
        status_(config, notifier_,
                [start = start_, period](long long tick) {
                  return LocalTimePrefix(start + tick * period).substr(11, 8);
                }),
        sources_(makeSources()),
        updater_(config, *provider_, sourceList_, reporters_, period),
        ticker_(loop_, period) {
    // What the runs say goes to the log, then to the service manager, then
    // to the on_change program, then to the push channels.
    reporters_.Add(logged_);
    reporters_.Add(status_);
    if (!config.OnChange.empty()) {
      hook_.emplace(loop_, Logger::Default(), config.OnChange, config.Verbose, hookLimit);
      reporters_.Add(*hook_);
    }
    if (!config.PushChannels.empty()) {
      push_.emplace(loop_, http_, Logger::Default(), config, PushTitle(), pushRetries);
      reporters_.Add(*push_);
    }
    if (config.AddressEvents) watchAddresses(path);
  }

  // Runs the schedule for ever, until a stop comes on `stop` (from
  // OpenStopSignals); the status of a loop that stopped, which only a task
  // that nothing can wake makes it do.
  int Run(Result<Fd> stop) {
    if (StopAsked(stop.Value)) return 0;  // while the parts were built: no run starts
    if (notifier_.WatchdogPing().count() > 0) loop_.Spawn(pingWatchdog(loop_, notifier_));
    // PID 1 of a container or a PID namespace inherits every orphan, the
    // on_change program's among them: none is left a zombie.
    if (::getpid() == 1) loop_.Spawn(ReapChildren(loop_));
    loop_.Spawn(RunSchedule(
        loop_,
        [this](long long tick) {
          Task<void> run = updater_.RunTick(tick);
          return watcher_ ? watcher_->Tracked(std::move(run)) : std::move(run);
        },
        ticker_));
    if (watcher_) loop_.Spawn(watcher_->Watch());
    if (stop.Err.Failed()) {
      // Without its own handlers, SIGTERM ends the process as it would.
      const Error stopped = loop_.Run();
      WriteStderr(JournalPrefix(Priority::kError) + stopped.Text() + "\n");
      return 1;
    }
    const Error stopped = loop_.RunUntilDone(untilStopped(stop.Value.Get()));
    if (stopped.Failed()) {
      WriteStderr(JournalPrefix(Priority::kError) + stopped.Text() + "\n");
      return 1;
    }
    // SIGTERM or SIGINT: no run, request or program starts any more; the
    // on_change program under way gets half a second, then its group goes.
    if (hook_) {
      (void)loop_.RunUntilDone(
          hook_->Stop(EventLoop::Clock::now() + std::chrono::milliseconds(500)));
    }
    // Every line went out whole in one write. The runs still waiting on the
    // network are left, not ended: the process goes at once, and the kernel
    // closes their connections.
    ::_exit(0);
  }

 private:
  // Returns once a stop signal came in on `fd`.
  Task<void> untilStopped(int fd) {
    while (true) {
      Result<bool> ready = co_await loop_.WaitFor(fd, kReadable);
      if (ready.Err.Failed() || ready.Value) co_return;
    }
  }

  // The kernel's address events; where they can't be had, the schedule
  // alone keeps the records right.
  void watchAddresses(const std::string& path) {
    Result<Fd> events = OpenAddressEvents();
    if (events.Err.Failed()) {
      if (config_.Verbose) {
        WriteStderr(JournalPrefix(Priority::kWarning) + "norwik: " + path +
                    ": address_events: " + events.Err.Text() + "; the 30-second checks go on\n");
      }
      return;
    }
    std::vector<IpFamily> families;
    for (const SourceSpec& source : config_.Sources) families.push_back(source.Family);
    watcher_.emplace(
        loop_, std::move(events.Value), std::move(families),
        [this](size_t source) { return sources_[source]->Read(); },
        [this](size_t source) { return updater_.RunSource(source); });
  }

  // The address sources of the configuration's entries, one each, by index.
  std::vector<std::unique_ptr<AddressSource>> makeSources() {
    std::vector<std::unique_ptr<AddressSource>> made;
    for (const SourceSpec& settings : config_.Sources) {
      made.push_back(MakeAddressSource(settings, SourceContext{loop_, http_}));
      sourceList_.push_back(made.back().get());
    }
    return made;
  }

  const Config& config_;
  const SystemdNotifier notifier_;
  EventLoop loop_;
  // No more change or create requests go out than the provider takes (its
  // row's ChangeLimit), whatever number of records a redial moves.
  RequestRate changeRate_{loop_, config_.Provider.Row->Changes.Most,
                          config_.Provider.Row->Changes.Window};
  // And no more requests of any kind than it takes, when it counts them.
  const std::unique_ptr<RequestRate> requestRate_ =
      config_.Provider.Row->Requests.Most == 0
          ? nullptr
          : std::make_unique<RequestRate>(loop_, config_.Provider.Row->Requests.Most,
                                          config_.Provider.Row->Requests.Window);
  CurlHttpClient http_;
  const std::unique_ptr<RecordUpdater> provider_;
  const std::chrono::system_clock::time_point start_;
  LogReporter logged_;
  StatusReporter status_;
  std::vector<AddressSource*> sourceList_;  // what sources_ holds, for the Updater
  const std::vector<std::unique_ptr<AddressSource>> sources_;
  std::optional<HookRunner> hook_;
  std::optional<PushReporter> push_;
  Reporters reporters_;
  Updater updater_;
  PeriodicTicker ticker_;
  std::optional<AddressWatcher> watcher_;
};

}  // namespace

int RunNorwik(int argc, char** argv, std::chrono::milliseconds period,
              std::chrono::milliseconds hookLimit, PushRetries pushRetries) {
  // SIGTERM and SIGINT are caught before anything else: a stop while the
  // banner is written, the configuration read or the parts built waits in
  // the pipe, and ends the process with status 0 once start-up is through
  // (a bad configuration still ends it with its own status).
  Result<Fd> stop = OpenStopSignals();
  prepareProcess();
  std::string path;
  Config config;
  if (std::optional<int> status = startUp(argc, argv, path, config)) return *status;
  if (StopAsked(stop.Value)) return 0;
  Daemon daemon(config, path, period, hookLimit, pushRetries);
  return daemon.Run(std::move(stop));
}

}  // namespace norwik
