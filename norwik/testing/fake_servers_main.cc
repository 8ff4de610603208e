// norwik_fake_servers: the loopback address-echo endpoint and DNSPod API of
// the tests, as a program for the demo and the benchmark.
//
//   norwik_fake_servers --dir DIR [--address IP] [--delay-ms N] [--host NAME]
//
// Writes DIR/ca.pem (the CA to trust through SSL_CERT_FILE), DIR/norwik.ini (a
// configuration for the zone example.com, records "home" and "nas") and
// DIR/control (the URL of a plain-HTTP control server: PUT /address with the
// new address as body; GET /stats for the servers' request and connection
// counts; GET /records for the zone), then runs until SIGTERM or SIGINT.
// --host adds NAME to the servers' certificate, for a client that reaches
// them by a name of its own (in its /etc/hosts).
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "norwik/testing/fake_servers.h"

namespace {

bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace norwik::testing;
  std::string dir;
  std::string address = "203.0.113.25";
  long delayMs = 0;
  std::vector<std::string> hosts = {"127.0.0.1", "::1", "localhost"};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--dir") {
      dir = argv[i + 1];
    } else if (flag == "--address") {
      address = argv[i + 1];
    } else if (flag == "--delay-ms") {
      delayMs = std::atol(argv[i + 1]);
    } else if (flag == "--host") {
      hosts.push_back(argv[i + 1]);
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: %s --dir DIR [--address IP] [--delay-ms N] [--host NAME]\n",
                 argv[0]);
    return 2;
  }

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // every thread made from here on too

  TestCertificate cert = MakeTestCertificate(hosts);
  const std::chrono::milliseconds delay(delayMs);
  FakeDnspodServer api(cert, kFakeLoginToken, delay);
  FakeEchoServer echo(cert, address, delay);

  httplib::Server control;
  control.Put("/address", [&](const httplib::Request& req, httplib::Response& res) {
    echo.SetAddress(req.body);
    res.set_content("ok\n", "text/plain");
  });
  control.Get("/stats", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("api_requests " + std::to_string(api.Requests().size()) +
                        "\napi_connections " + std::to_string(api.Connections()) +
                        "\necho_requests " + std::to_string(echo.Requests().size()) +
                        "\necho_connections " + std::to_string(echo.Connections()) + "\n",
                    "text/plain");
  });
  control.Get("/records", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("home.example.com A " + api.Value("example.com", "home") +
                        "\nnas.example.com A " + api.Value("example.com", "nas") + "\n",
                    "text/plain");
  });
  const int controlPort = control.bind_to_any_port("127.0.0.1");
  std::thread controlThread([&] { control.listen_after_bind(); });

  const std::string ini = FakeConfig(api.Url(), echo.Url() + "/");
  if (!writeFile(dir + "/ca.pem", cert.CaPem) || !writeFile(dir + "/norwik.ini", ini) ||
      !writeFile(dir + "/control", "http://127.0.0.1:" + std::to_string(controlPort) + "\n")) {
    std::fprintf(stderr, "norwik_fake_servers: cannot write to %s\n", dir.c_str());
    control.stop();
    controlThread.join();
    return 1;
  }
  std::printf("api %s\necho %s/\ncontrol http://127.0.0.1:%d\n", api.Url().c_str(),
              echo.Url().c_str(), controlPort);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  control.stop();
  controlThread.join();
  return 0;
}
