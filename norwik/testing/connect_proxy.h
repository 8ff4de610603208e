// norwik/testing/connect_proxy.h
//
// A minimal HTTP CONNECT proxy on 127.0.0.1 for tests: it sends every tunnel
// to 127.0.0.1 at the requested port, whatever host name the client asked
// for, so that a URL with a made-up host name reaches a loopback server only
// through the proxy.
#ifndef NORWIK_NORWIK_TESTING_CONNECT_PROXY_H_
#define NORWIK_NORWIK_TESTING_CONNECT_PROXY_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norwik::testing {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();

  int Port() const { return port_; }
  // The CONNECT targets asked for so far ("host:port").
  std::vector<std::string> Targets() const;

 private:
  void acceptLoop();
  void tunnel(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::string> targets_;  // guarded by mu_
  std::vector<std::thread> tunnels_;  // guarded by mu_
};

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_CONNECT_PROXY_H_
