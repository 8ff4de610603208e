// norwik_quick: the shipped program with a one-second period, for the tests
// that follow several runs and for the demo. Never installed.
#include <chrono>

#include "norwik/app.h"

int main(int argc, char** argv) {
  return norwik::RunNorwik(argc, argv, std::chrono::seconds(1));
}
