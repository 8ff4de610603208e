// ini/ini_error.h
//
// The INI library's error value: success, or a failure with a text and, for
// a system call that failed, its errno (0 for the library's own). Kept apart
// from the updater's own error type so that this library depends on nothing of
// the updater.
#ifndef NORWIK_INI_INI_ERROR_H_
#define NORWIK_INI_INI_ERROR_H_

#include <string>
#include <utility>

namespace ini {

class [[nodiscard]] Error {
 public:
  // Success.
  Error() = default;
  static Error Failure(std::string text) { return Error(true, std::move(text), 0); }
  // A system call's failure: `errnum` is its errno.
  static Error System(std::string text, int errnum) { return Error(true, std::move(text), errnum); }

  bool Failed() const { return failed_; }
  const std::string& Text() const { return text_; }
  int Errno() const { return errno_; }

 private:
  Error(bool failed, std::string text, int errnum)
      : failed_(failed), text_(std::move(text)), errno_(errnum) {}

  bool failed_ = false;
  std::string text_;
  int errno_ = 0;
};

}  // namespace ini

#endif  // NORWIK_INI_INI_ERROR_H_
