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

// Room for the priority and the time before a line's message.
constexpr size_t kLinePrefixRoom = 32;

void appendTwoDigits(std::string& out, int n) {
  out += static_cast<char>('0' + n / 10);
  out += static_cast<char>('0' + n % 10);
}

// Appends LocalTimePrefix(t) to `out`. strftime's "%Y/%m/%d %H:%M:%S ",
// written out digit by digit for the years of four digits (strftime costs
// several times the time zone's lookup); strftime itself for any other.
void appendLocalTime(std::string& out, std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (!::localtime_r(&secs, &local)) {
    out += "0000/00/00 00:00:00 ";
    return;
  }
  const int year = local.tm_year + 1900;
  if (year < 1000 || year > 9999) {
    char buf[64];
    out.append(buf, std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local));
    return;
  }
  appendTwoDigits(out, year / 100);
  appendTwoDigits(out, year % 100);
  out += '/';
  appendTwoDigits(out, local.tm_mon + 1);
  out += '/';
  appendTwoDigits(out, local.tm_mday);
  out += ' ';
  appendTwoDigits(out, local.tm_hour);
  out += ':';
  appendTwoDigits(out, local.tm_min);
  out += ':';
  appendTwoDigits(out, local.tm_sec);
  out += ' ';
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
  std::string line;
  line.reserve(kLinePrefixRoom + message.size());
  if (journal_) line += priorityPrefix(priority);
  appendLocalTime(line, clock_());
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
  std::string out;
  out.reserve(sizeof "YYYY/MM/DD hh:mm:ss ");
  appendLocalTime(out, t);
  return out;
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
