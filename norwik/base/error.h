// norwik/base/error.h
//
// Failures as values. An operation that can fail returns `Error`, or `Result<T>`
// when it also has a result; the caller tests the error first. The failed flag
// is kept apart from the text because a failure may carry an empty text (a
// refused record list without a message).
#ifndef NORWIK_NORWIK_BASE_ERROR_H_
#define NORWIK_NORWIK_BASE_ERROR_H_

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace norwik {

class [[nodiscard]] Error {
 public:
  // Success.
  Error() = default;
  // A failure; `text` may be empty.
  static Error Failure(std::string text) { return Error(true, std::move(text)); }

  bool Failed() const { return failed_; }
  const std::string& Text() const { return text_; }

 private:
  Error(bool failed, std::string text) : failed_(failed), text_(std::move(text)) {}

  bool failed_ = false;
  std::string text_;
};

// A failure "WHAT: TEXT", TEXT saying what errno holds now.
inline Error SystemError(const std::string& what) {
  return Error::Failure(what + ": " + std::error_code(errno, std::generic_category()).message());
}

// A value and an error; on failure the value is default-constructed.
template <typename T>
struct [[nodiscard]] Result {
  T Value{};
  Error Err;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_ERROR_H_
