#include "norwik/os/notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "norwik/base/environment.h"

namespace norwik {
namespace {

// A positive decimal number of microseconds; zero for anything else.
std::chrono::microseconds parseMicroseconds(const std::string& text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) {
    return std::chrono::microseconds(0);
  }
  return std::chrono::microseconds(value);
}

}  // namespace

SystemdNotifier::SystemdNotifier(std::string socketName, std::chrono::microseconds watchdogPing)
    : watchdogPing_(watchdogPing) {
  // The protocol's two forms: a path, or an abstract name that the variable
  // writes with "@" for its leading NUL.
  if (socketName.size() < 2 || (socketName[0] != '/' && socketName[0] != '@')) return;
  if (socketName.size() >= sizeof(sockaddr_un{}.sun_path)) return;
  if (socketName[0] == '@') socketName[0] = '\0';
  socket_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket_.Valid()) address_ = std::move(socketName);
}

SystemdNotifier SystemdNotifier::FromEnvironment() {
  const std::string socketName = GetenvOrEmpty("NOTIFY_SOCKET");
  const std::chrono::microseconds watchdog = parseMicroseconds(GetenvOrEmpty("WATCHDOG_USEC"));
  const std::string watchdogPid = GetenvOrEmpty("WATCHDOG_PID");
  for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
  const bool ours = watchdogPid.empty() || watchdogPid == std::to_string(::getpid());
  return SystemdNotifier(socketName, ours ? watchdog / 2 : std::chrono::microseconds(0));
}

void SystemdNotifier::Send(std::string_view message) const {
  if (!Enabled()) return;
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, address_.data(), address_.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size() +
                                             (address_[0] == '\0' ? 0 : 1));
  (void)::sendto(socket_.Get(), message.data(), message.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), length);
}

}  // namespace norwik
