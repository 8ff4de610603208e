// norwik/testing/await.h
//
// Runs a task to its end on an event loop of its own, for tests of code that
// awaits only fakes or loopback servers.
#ifndef NORWIK_NORWIK_TESTING_AWAIT_H_
#define NORWIK_NORWIK_TESTING_AWAIT_H_

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "norwik/base/task.h"
#include "norwik/os/loop.h"

namespace norwik::testing {

// A task that the loop can no longer wake fails the test.
template <typename T>
T Await(Task<T> task) {
  EventLoop loop;
  if constexpr (std::is_void_v<T>) {
    const Error stuck = loop.RunUntilDone(std::move(task));
    if (stuck.Failed()) ADD_FAILURE() << stuck.Text();
  } else {
    Result<T> done = loop.RunUntilDone(std::move(task));
    if (done.Err.Failed()) ADD_FAILURE() << done.Err.Text();
    return std::move(done.Value);
  }
}

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_AWAIT_H_
