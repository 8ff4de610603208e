// norwik/testing/await.h
//
// Runs a task to its end on an event loop of its own, for tests of code that
// awaits only fakes or loopback servers.
#ifndef NORWIK_NORWIK_TESTING_AWAIT_H_
#define NORWIK_NORWIK_TESTING_AWAIT_H_

#include <utility>

#include "norwik/loop.h"
#include "norwik/task.h"

namespace norwik::testing {

template <typename T>
T Await(Task<T> task) {
  EventLoop loop;
  return loop.RunUntilDone(std::move(task));
}

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_AWAIT_H_
