// norwik: keeps the DNSPod A and AAAA records of the configured host names
// equal to the host's public IPv4 and IPv6 addresses.
//
// The process is one thread around one loop; docs/ARCHITECTURE.md is the map
// of the code behind RunNorwik (app.cc).
#include "norwik/app.h"

int main(int argc, char** argv) { return norwik::RunNorwik(argc, argv); }
