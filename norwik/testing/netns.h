// norwik/testing/netns.h
//
// Runs a piece of a test in a network namespace of its own (Linux, root),
// where it can make interfaces and addresses without touching the machine's:
// a forked child moves there, runs a shell script that sets it up, then the
// body, and hands back the body's text. The test process stays where it was.
#ifndef NORWIK_NORWIK_TESTING_NETNS_H_
#define NORWIK_NORWIK_TESTING_NETNS_H_

#include <chrono>
#include <functional>
#include <string>

namespace norwik::testing {

// What `body` returned, run in a fresh network namespace after `setUp` (sh)
// succeeded there; or "SKIP " and why when the namespace or the set-up could
// not be made. `body` runs in a forked child: it may start threads and
// processes, and must not touch the test's own state.
std::string InNetworkNamespace(const std::string& setUp, const std::function<std::string()>& body);

// What a body in the namespace does to its scene: runs `command` (sh), and
// whether it succeeded.
bool Sh(const std::string& command);
// Waits up to `limit` for `done`, looking every 10 ms; how long it took in
// milliseconds, or -1.
long long WaitMs(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_NETNS_H_
