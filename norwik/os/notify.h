// norwik/os/notify.h
//
// SystemdNotifier: the service manager's notify protocol, spoken directly:
// one datagram per message to the AF_UNIX socket that NOTIFY_SOCKET names (a
// path, or an abstract name written with a leading "@"). Without
// NOTIFY_SOCKET it does nothing. A socket that is missing or refuses a
// message is not an error: the manager may be gone, and the records are kept
// right all the same.
#ifndef NORWIK_NORWIK_OS_NOTIFY_H_
#define NORWIK_NORWIK_OS_NOTIFY_H_

#include <chrono>
#include <string>
#include <string_view>

#include "norwik/base/fd.h"

namespace norwik {

class SystemdNotifier {
 public:
  // Sends nothing.
  SystemdNotifier() = default;
  // Sends to `socketName`; pings the watchdog every `watchdogPing` (zero: no
  // watchdog).
  explicit SystemdNotifier(std::string socketName,
                           std::chrono::microseconds watchdogPing = std::chrono::microseconds(0));

  // From NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID, which it then takes
  // out of the environment, so that no program norwik starts inherits them.
  // The watchdog is on when WATCHDOG_USEC is a positive number and
  // WATCHDOG_PID is unset or this process's.
  static SystemdNotifier FromEnvironment();

  bool Enabled() const { return !address_.empty(); }
  // "READY=1", "STATUS=...", "WATCHDOG=1": one datagram. Errors are ignored.
  void Send(std::string_view message) const;
  // Half of WATCHDOG_USEC, when the watchdog is on; zero otherwise.
  std::chrono::microseconds WatchdogPing() const { return watchdogPing_; }

 private:
  std::string address_;  // the socket's name; an abstract one starts with '\0'
  Fd socket_;
  std::chrono::microseconds watchdogPing_{0};
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_NOTIFY_H_
