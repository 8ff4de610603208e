#include "norwik/testing/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "norwik/testing/loopback.h"

namespace norwik::testing {
namespace {

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy() {
  listener_ = BindLoopback(&port_, /*listen=*/true);
  acceptor_ = std::thread(&ConnectProxy::acceptLoop, this);
}

ConnectProxy::~ConnectProxy() {
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> tunnels;
  {
    std::lock_guard lock(mu_);
    tunnels.swap(tunnels_);
  }
  for (std::thread& t : tunnels) t.join();
}

std::vector<std::string> ConnectProxy::Targets() const {
  std::lock_guard lock(mu_);
  return targets_;
}

void ConnectProxy::acceptLoop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mu_);
    tunnels_.emplace_back(&ConnectProxy::tunnel, this, client);
  }
}

void ConnectProxy::tunnel(int client) {
  std::string head;
  char buf[16384];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(client);
      return;
    }
    head.append(buf, static_cast<size_t>(n));
  }
  // "CONNECT host:port HTTP/1.1"
  size_t sp1 = head.find(' ');
  size_t sp2 = head.find(' ', sp1 + 1);
  std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard lock(mu_);
    targets_.push_back(target);
  }
  int port = std::atoi(target.substr(target.rfind(':') + 1).c_str());
  int server = head.starts_with("CONNECT ") ? connectLoopback(port) : -1;
  if (server < 0) {
    const char kBad[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    sendAll(client, kBad, sizeof kBad - 1);
    ::close(client);
    return;
  }
  const char kOk[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  sendAll(client, kOk, sizeof kOk - 1);
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!stop_) {
    if (::poll(fds, 2, 50) <= 0) continue;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      done = n <= 0 || !sendAll(fds[1 - i].fd, buf, static_cast<size_t>(n));
    }
    if (done) break;
  }
  ::close(client);
  ::close(server);
}

}  // namespace norwik::testing
