// floor_client: the least a client can spend on an unchanged check, for
// check_floor_bench to hold norwik's against. It connects once over TLS to an
// echo server and then, every period, sends one HTTP/1.1 GET on that kept
// connection and reads the reply to its end: OpenSSL and nothing else (no
// event loop, no HTTP library, no decoding of the body).
//
//   floor_client HOST PORT CA_FILE PERIOD_MS CHECKS
//
// The request carries what norwik's does (Host, User-Agent, Accept-Encoding:
// gzip), so that the server sends the same bytes back. Written as plain C.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "floor_client: %s\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

// Reads one reply with a Content-Length body; false when the connection broke.
bool readReply(SSL* ssl) {
  char buf[16384];
  size_t have = 0;
  const char* end = nullptr;
  while (!(end = static_cast<const char*>(memmem(buf, have, "\r\n\r\n", 4)))) {
    if (have == sizeof buf) return false;
    const int n = SSL_read(ssl, buf + have, static_cast<int>(sizeof buf - have));
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  const char* length = static_cast<const char*>(memmem(buf, have, "Content-Length:", 15));
  const size_t body = length ? std::strtoul(length + 15, nullptr, 10) : 0;
  size_t want = static_cast<size_t>(end + 4 - buf) + body;
  while (have < want) {  // the body's rest; the buffer is reused from its start
    const size_t room = want - have < sizeof buf ? want - have : sizeof buf;
    const int n = SSL_read(ssl, buf, static_cast<int>(room));
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s HOST PORT CA_FILE PERIOD_MS CHECKS\n", argv[0]);
    return 2;
  }
  const char* host = argv[1];
  const int port = std::atoi(argv[2]);
  const long periodMs = std::atol(argv[4]);
  const long checks = std::atol(argv[5]);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) return fail("HOST must be an IPv4 address");
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return fail("cannot connect");
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx || SSL_CTX_load_verify_locations(ctx, argv[3], nullptr) != 1) {
    return fail("cannot read the CA file");
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) return fail("TLS handshake failed");

  char request[256];
  const int length = std::snprintf(request, sizeof request,
                                   "GET / HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: floor_client\r\n"
                                   "Accept-Encoding: gzip\r\n\r\n",
                                   host, port);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long k = 0; k < checks; ++k) {
    if (SSL_write(ssl, request, length) != length || !readReply(ssl)) {
      return fail("the kept connection broke");
    }
    next.tv_nsec += (periodMs % 1000) * 1000000;
    next.tv_sec += periodMs / 1000 + next.tv_nsec / 1000000000;
    next.tv_nsec %= 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return 0;
}
