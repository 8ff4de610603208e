// norwik_bench_period: the shipped program with the period taken from
// NORWIK_BENCH_PERIOD_MS (the standard one when unset), for the benchmark.
#include <chrono>
#include <cstdlib>

#include "norwik/app.h"

int main(int argc, char** argv) {
  std::chrono::milliseconds period = norwik::kUpdatePeriod;
  if (const char* ms = std::getenv("NORWIK_BENCH_PERIOD_MS")) {
    period = std::chrono::milliseconds(std::atol(ms));
  }
  return norwik::RunNorwik(argc, argv, period);
}
