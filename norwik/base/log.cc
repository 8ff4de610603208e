#include "norwik/base/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace norwik {

void WriteStderr(std::string_view line) {
  // One write for the whole line; the loop's one thread writes every line,
  // so the rare partial write of a long line is finished before the next.
  while (!line.empty()) {
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error is gone: there is nowhere to say so
    line.remove_prefix(static_cast<size_t>(n));
  }
}

namespace {

std::string priorityPrefix(Priority priority) {
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

}  // namespace

Logger::Logger(Sink sink, Clock clock, bool journal)
    : sink_(std::move(sink)), clock_(std::move(clock)), journal_(journal) {}

Logger& Logger::Default() {
  static Logger* logger = [] {
    ::tzset();
    return new Logger(
        WriteStderr, [] { return std::chrono::system_clock::now(); }, StderrIsJournal());
  }();
  return *logger;
}

void Logger::Log(std::string_view message, Priority priority) {
  std::string line = journal_ ? priorityPrefix(priority) : "";
  line += LocalTimePrefix(clock_());
  line += message;
  sink_(line);
}

bool IsJournalStream(const char* journalStream, int fd) {
  if (!journalStream) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return journalStream == std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                              std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool StderrIsJournal() {
  static const bool journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
  return journal;
}

std::string JournalPrefix(Priority priority) {
  return StderrIsJournal() ? priorityPrefix(priority) : "";
}

std::string LocalTimePrefix(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (!::localtime_r(&secs, &local)) return "0000/00/00 00:00:00 ";
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  while (true) {
    size_t at = format.find("%s");
    if (at == std::string_view::npos || arg == args.end()) break;
    out += format.substr(0, at);
    out += *arg++;
    format.remove_prefix(at + 2);
  }
  out += format;
  return out;
}

}  // namespace norwik
