// norwik/base/log.h
//
// The process-wide logger: each line is the local date and time
// ("YYYY/MM/DD HH:MM:SS ", the host's time zone, TZ honoured) followed by the
// message, handed whole to the sink in one call; the default sink writes it to
// standard error with one write, so that lines of overlapping runs alternate
// but never mix. The message carries its own line feed: the logger adds none.
// Used from the event loop's one thread.
#ifndef NORWIK_NORWIK_BASE_LOG_H_
#define NORWIK_NORWIK_BASE_LOG_H_

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace norwik {

// How much a line matters, as syslog and the journal count it.
enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

class Logger {
 public:
  using Sink = std::function<void(std::string_view line)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // With `journal`, each line starts with its priority as "<N>", which the
  // journal takes off and keeps as the line's priority.
  Logger(Sink sink, Clock clock, bool journal = false);

  // The process's logger, writing to standard error; with priorities when
  // standard error is the journal (StderrIsJournal).
  static Logger& Default();

  void Log(std::string_view message, Priority priority = Priority::kInfo);

 private:
  Sink sink_;
  Clock clock_;
  bool journal_;
};

// Writes `text` to standard error whole, in as few writes as it takes;
// nothing when standard error is gone. The sink of Logger::Default.
void WriteStderr(std::string_view text);

// Whether `journalStream` (the value of JOURNAL_STREAM, "DEVICE:INODE" as
// systemd sets it; may be null) names the file that `fd` is open on.
bool IsJournalStream(const char* journalStream, int fd);

// Whether standard error is the journal's stream, read once.
bool StderrIsJournal();

// "<N>" for `priority` when standard error is the journal, else "".
std::string JournalPrefix(Priority priority);

// "YYYY/MM/DD HH:MM:SS " of `t` in the local time zone.
std::string LocalTimePrefix(std::chrono::system_clock::time_point t);

// `format` with each "%s" replaced, in order, by the next of `args`, unchanged.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_LOG_H_
