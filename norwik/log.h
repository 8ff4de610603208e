// norwik/log.h
//
// The process-wide logger: each line is the local date and time
// ("YYYY/MM/DD HH:MM:SS ", the host's time zone, TZ honoured) followed by the
// message, handed whole to the sink in one call; the default sink writes it to
// standard error with one write, so that lines of overlapping runs alternate
// but never mix. The message carries its own line feed: the logger adds none.
// Used from the event loop's one thread.
#ifndef NORWIK_NORWIK_LOG_H_
#define NORWIK_NORWIK_LOG_H_

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace norwik {

class Logger {
 public:
  using Sink = std::function<void(std::string_view line)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  Logger(Sink sink, Clock clock);

  // The process's logger, writing to standard error.
  static Logger& Default();

  void Log(std::string_view message);

 private:
  Sink sink_;
  Clock clock_;
};

// "YYYY/MM/DD HH:MM:SS " of `t` in the local time zone.
std::string LocalTimePrefix(std::chrono::system_clock::time_point t);

// `format` with each "%s" replaced, in order, by the next of `args`, unchanged.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace norwik

#endif  // NORWIK_NORWIK_LOG_H_
