// norwik_quick: the shipped program with a one-second period, for the tests
// that follow several runs and for the demo. Never installed.
// NORWIK_QUICK_PERIOD_MS sets another period, for the tests that must see
// something happen between two ticks.
#include <charconv>
#include <chrono>
#include <string>

#include "norwik/app.h"
#include "norwik/base/environment.h"

int main(int argc, char** argv) {
  std::chrono::milliseconds period = std::chrono::seconds(1);
  const std::string given = norwik::GetenvOrEmpty("NORWIK_QUICK_PERIOD_MS");
  long long ms = 0;
  if (auto [end, ec] = std::from_chars(given.data(), given.data() + given.size(), ms);
      ec == std::errc() && end == given.data() + given.size() && ms > 0) {
    period = std::chrono::milliseconds(ms);
  }
  // A program of on_change is killed after 3 s instead of 30; a push is
  // tried again after 0.3 s and 1 s instead of 10 s and 60 s.
  return norwik::RunNorwik(argc, argv, period, std::chrono::seconds(3),
                           {std::chrono::milliseconds(300), std::chrono::seconds(1)});
}
