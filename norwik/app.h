// norwik/app.h
//
// The whole program behind `main`: banner, command line, configuration, then
// the schedule on the event loop for ever. Test and benchmark builds call it
// with a shorter period; the shipped `main` with the standard one.
#ifndef NORWIK_NORWIK_APP_H_
#define NORWIK_NORWIK_APP_H_

#include <chrono>

#include "norwik/base/period.h"

namespace norwik {

// Returns the exit status: 2 after a usage text, 0 for a missing or
// incomplete configuration; otherwise it never returns.
int RunNorwik(int argc, char** argv, std::chrono::milliseconds period = kUpdatePeriod,
              std::chrono::milliseconds hookLimit = kHookLimit,
              PushRetries pushRetries = kPushRetries);

}  // namespace norwik

#endif  // NORWIK_NORWIK_APP_H_
