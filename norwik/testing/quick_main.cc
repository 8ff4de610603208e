// norwik_quick: the shipped program with a one-second period, for the tests
// that follow several runs and for the demo. Never installed.
#include <chrono>

#include "norwik/app.h"

int main(int argc, char** argv) {
  // A program of on_change is killed after 3 s instead of 30.
  return norwik::RunNorwik(argc, argv, std::chrono::seconds(1), std::chrono::seconds(3));
}
