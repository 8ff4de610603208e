// norwik: keeps the DNSPod A and AAAA records of the configured host names
// equal to the host's public IPv4 and IPv6 addresses.
//
// The process is one thread around one loop (norwik/loop.h). The loop waits
// on libcurl's sockets and on the next tick of a 30-second grid, nothing else.
// At start and at every tick it spawns an update run (norwik/update.h): a
// coroutine that probes the public address of each family (over HTTP, or
// from a local interface) and, when the address differs from the one last
// published, sets each configured record through the DNSPod API, logging one
// line per record (or one line per run and family when the address is
// unchanged). A run that waits on the network gives the loop back, so a slow
// run and the next tick's run interleave on the same thread.
#include "norwik/app.h"

int main(int argc, char** argv) { return norwik::RunNorwik(argc, argv); }
