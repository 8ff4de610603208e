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

#include "norwik/base/log.h"
#include "norwik/config.h"
#include "norwik/net/curl_http.h"
#include "norwik/net/probe.h"
#include "norwik/os/address_events.h"
#include "norwik/os/child.h"
#include "norwik/os/harden.h"
#include "norwik/os/iface.h"
#include "norwik/os/loop.h"
#include "norwik/os/notify.h"
#include "norwik/os/self_path.h"
#include "norwik/providers/factory.h"
#include "norwik/run/address_watch.h"
#include "norwik/run/hook.h"
#include "norwik/run/log_reporter.h"
#include "norwik/run/schedule.h"
#include "norwik/run/status.h"
#include "norwik/run/updater.h"
#include "norwik/startup.h"

namespace norwik {
namespace {

void writeStderr(const std::string& text) {
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// The public address of `family`: from the configured interface, else from
// the family's echo endpoints.
Task<Result<std::string>> probeAddress(EventLoop& loop, HttpClient& http, const Config& config,
                                       IpFamily family) {
  const bool v6 = family == IpFamily::kIpv6;
  const std::string& interface = v6 ? config.Ip6Interface : config.IpInterface;
  if (!interface.empty()) co_return co_await InterfaceAddress(loop, interface, family);
  co_return co_await GetPublicNetworkIp(http, v6 ? config.Ip6Urls : config.IpUrls, family);
}

// What a check of an address event reads for `family`: its interface, or
// every global address and the default route when echo endpoints find it.
Task<AddressReading> readFamily(EventLoop& loop, const Config& config, IpFamily family) {
  const std::string& interface =
      family == IpFamily::kIpv6 ? config.Ip6Interface : config.IpInterface;
  if (!interface.empty()) co_return co_await ReadInterfaceSource(loop, interface, family);
  co_return co_await ReadEchoSource(loop, family);
}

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

}  // namespace

int RunNorwik(int argc, char** argv, std::chrono::milliseconds period,
              std::chrono::milliseconds hookLimit) {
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
  std::vector<std::string> args(argv, argv + argc);

  Welcome();
  const std::string defaultPath = RelativeFile(kConfigFileName);
  CommandLine cmd = ParseCommandLine(args, defaultPath);
  if (!cmd.Usage.empty()) {
    writeStderr(cmd.Usage);
    return 2;
  }
  constexpr char kMissingDefault[] =
      "; give the configuration file with -c, for example -c " NORWIK_CONFIG_PATH;
  const Config config = GetIniConfig(cmd.Path, cmd.Path == defaultPath ? kMissingDefault : "");
  if (config.Invalid.Failed()) {
    writeStderr(JournalPrefix(Priority::kError) + "norwik: " + config.Invalid.Text() + "\n");
    return 1;
  }
  if (config.Empty()) {
    // Nothing to do is not a failure (status 0), but it is said.
    writeStderr(JournalPrefix(Priority::kError) + config.QuietReason);
    return 0;
  }
  for (const std::string& warning : config.Warnings) {
    writeStderr(JournalPrefix(Priority::kWarning) + warning);
  }
  // What the file holds but norwik does not use: a file written as
  // documented has none, and a misspelt key is said at once.
  for (const std::string& note : config.Notes) {
    writeStderr(JournalPrefix(Priority::kWarning) + note);
  }

  // Taken out of the environment at once, whether or not norwik speaks to
  // a service manager: nothing it starts inherits them.
  const SystemdNotifier notifier = SystemdNotifier::FromEnvironment();

  // These live until the process is killed; runs borrow them.
  EventLoop loop;
  CurlHttpClient http(loop);
  // One provider client, for the credential the file gives.
  ProviderOptions options;
  options.CreateMissing = config.CreateMissing;
  const std::unique_ptr<RecordUpdater> provider = MakeRecordUpdater(config.Login, http, options);
  PeriodicTicker ticker(loop, period);
  const auto start = std::chrono::system_clock::now();
  const TimeOfTick timeOfTick = [start, period](long long tick) {
    return LocalTimePrefix(start + tick * period).substr(11, 8);
  };
  if (notifier.WatchdogPing().count() > 0) loop.Spawn(pingWatchdog(loop, notifier));
  // PID 1 of a container or a PID namespace inherits every orphan, the
  // on_change program's among them: none is left a zombie.
  if (::getpid() == 1) loop.Spawn(ReapChildren(loop));

  // What the runs say goes to the log, then to the service manager, then
  // to the on_change program.
  LogReporter logged(Logger::Default(), config.Verbose);
  StatusReporter status(config, notifier, timeOfTick);
  Reporters reporters;
  reporters.Add(logged);
  reporters.Add(status);
  std::optional<HookRunner> hook;
  if (!config.OnChange.empty()) {
    hook.emplace(loop, Logger::Default(), config.OnChange, config.Verbose, hookLimit);
    reporters.Add(*hook);
  }
  Updater updater(
      config, *provider, [&](IpFamily family) { return probeAddress(loop, http, config, family); },
      reporters, period);

  // The kernel's address events, when asked for; where they can't be had,
  // the schedule alone keeps the records right.
  std::optional<AddressWatcher> watcher;
  const bool v4 = config.HasFamily(IpFamily::kIpv4);
  const bool v6 = config.HasFamily(IpFamily::kIpv6);
  if (config.AddressEvents) {
    Result<Fd> events = OpenAddressEvents();
    if (events.Err.Failed()) {
      if (config.Verbose) {
        writeStderr(JournalPrefix(Priority::kWarning) + "norwik: " + cmd.Path +
                    ": address_events: " + events.Err.Text() + "; the 30-second checks go on\n");
      }
    } else {
      watcher.emplace(
          loop, std::move(events.Value), v4, v6,
          [&](IpFamily family) { return readFamily(loop, config, family); },
          [&](IpFamily family) { return updater.RunFamily(family); });
    }
  }
  loop.Spawn(RunSchedule(
      loop,
      [&](long long tick) {
        Task<void> run = updater.RunTick(tick);
        return watcher ? watcher->Tracked(std::move(run), v4, v6) : std::move(run);
      },
      ticker));
  if (watcher) loop.Spawn(watcher->Watch());
  // The ticker never ends: the loop returns only if nothing is left that
  // could wake it.
  const Error stopped = loop.Run();
  writeStderr(JournalPrefix(Priority::kError) + stopped.Text() + "\n");
  return 1;
}

}  // namespace norwik
