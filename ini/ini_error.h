// ini/ini_error.h
//
// The INI library's error value: success, or a failure with a text. Kept apart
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
  static Error Failure(std::string text) { return Error(true, std::move(text)); }

  bool Failed() const { return failed_; }
  const std::string& Text() const { return text_; }

 private:
  Error(bool failed, std::string text) : failed_(failed), text_(std::move(text)) {}

  bool failed_ = false;
  std::string text_;
};

}  // namespace ini

#endif  // NORWIK_INI_INI_ERROR_H_
