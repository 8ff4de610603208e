// norwik/testing/loopback.h
//
// TCP sockets on 127.0.0.1 for the test servers.
#ifndef NORWIK_NORWIK_TESTING_LOOPBACK_H_
#define NORWIK_NORWIK_TESTING_LOOPBACK_H_

namespace norwik::testing {

// A socket bound to 127.0.0.1 on a port the kernel picks, stored in `*port`;
// listening when `listen` is set. The descriptor (close-on-exec), or -1.
int BindLoopback(int* port, bool listen);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_LOOPBACK_H_
