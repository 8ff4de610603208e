// norwik/base/task.h
//
// Task<T>: a C++20 coroutine that an update run, an HTTP exchange or a provider
// call is written as. A task starts when it is first awaited (lazily) and
// hands its result to the one coroutine that awaits it, resuming that one
// directly when it ends. Tasks are driven by the event loop (loop.h); they
// never block a thread and never run on more than one.
//
// WhenBoth runs two tasks side by side and hands their results over together;
// WhenAll does the same for any number of tasks of one type.
//
// Our code throws nothing: a task whose body throws ends the process.
#ifndef NORWIK_NORWIK_BASE_TASK_H_
#define NORWIK_NORWIK_BASE_TASK_H_

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace norwik {

template <typename T>
class Task;

namespace detail {

// What every task's promise shares: the awaiter to resume when it ends.
struct PromiseBase {
  std::coroutine_handle<> continuation = std::noop_coroutine();

  std::suspend_always initial_suspend() noexcept { return {}; }
  auto final_suspend() noexcept {
    struct ResumeAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<>) noexcept { return next; }
      void await_resume() noexcept {}
      std::coroutine_handle<> next;
    };
    return ResumeAwaiter{continuation};
  }
  void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T>
struct Promise : PromiseBase {
  Task<T> get_return_object() noexcept;
  void return_value(T value) { result.emplace(std::move(value)); }
  std::optional<T> result;
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  // Awaiting starts the task; the awaiter resumes with its result.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    handle_.promise().continuation = awaiter;
    return handle_;
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) return std::move(*handle_.promise().result);
  }

 private:
  Handle handle_;
};

namespace detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// A coroutine that runs as soon as it is called and frees itself at its end:
// what the loop spawns tasks in, and WhenBoth and WhenAll start their
// tasks in.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

// Counts the tasks of a WhenBoth or a WhenAll and the suspension of its
// awaiter down; the last of them resumes the awaiter.
struct Join {
  int left = 3;
  std::coroutine_handle<> waiter;
  void Arrive() {
    if (--left == 0) waiter.resume();  // the last thing done: `this` may go with it
  }
};

template <typename T>
Detached RunInto(Task<T> task, std::optional<T>* into, Join* join) {
  into->emplace(co_await std::move(task));
  join->Arrive();
}

}  // namespace detail

// Starts `a`, then `b`, each running until its first wait, and resumes the
// awaiter with both results once both have ended, however they interleave.
template <typename A, typename B>
Task<std::pair<A, B>> WhenBoth(Task<A> a, Task<B> b) {
  std::optional<A> resultA;
  std::optional<B> resultB;
  detail::Join join;
  struct Start {
    Task<A>* a;
    Task<B>* b;
    std::optional<A>* resultA;
    std::optional<B>* resultB;
    detail::Join* join;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiter) {
      join->waiter = awaiter;
      detail::RunInto(std::move(*a), resultA, join);
      detail::RunInto(std::move(*b), resultB, join);
      return --join->left != 0;  // both ended already: go on at once
    }
    void await_resume() const noexcept {}
  };
  co_await Start{&a, &b, &resultA, &resultB, &join};
  co_return std::pair<A, B>(std::move(*resultA), std::move(*resultB));
}

// Starts every task of `tasks` in turn, each running until its first wait,
// and resumes the awaiter with their results, in the same order, once all
// have ended.
template <typename T>
Task<std::vector<T>> WhenAll(std::vector<Task<T>> tasks) {
  std::vector<std::optional<T>> results(tasks.size());
  detail::Join join;
  join.left = static_cast<int>(tasks.size()) + 1;
  struct Start {
    std::vector<Task<T>>* tasks;
    std::vector<std::optional<T>>* results;
    detail::Join* join;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiter) {
      join->waiter = awaiter;
      for (size_t i = 0; i < tasks->size(); ++i) {
        detail::RunInto(std::move((*tasks)[i]), &(*results)[i], join);
      }
      return --join->left != 0;  // all ended already: go on at once
    }
    void await_resume() const noexcept {}
  };
  co_await Start{&tasks, &results, &join};
  std::vector<T> out;
  out.reserve(results.size());
  for (std::optional<T>& r : results) out.push_back(std::move(*r));
  co_return out;
}

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_TASK_H_
