// norwik/os/stop_signals.h
//
// SIGTERM and SIGINT as something the event loop can wait on: a handler that
// writes one byte to a pipe, whose reading end becomes readable. The handler
// does nothing else, so the loop decides what a stop means. For a process
// that is PID 1 too, which gets no default action for these signals.
#ifndef NORWIK_NORWIK_OS_STOP_SIGNALS_H_
#define NORWIK_NORWIK_OS_STOP_SIGNALS_H_

#include "norwik/base/error.h"
#include "norwik/base/fd.h"

namespace norwik {

// Installs the handlers, once per process; the pipe's reading end (non-
// blocking, closed on exec), readable once a stop was asked for. Called
// first thing, so that a stop during start-up waits in the pipe: the pipe's
// ends are never 0, 1 or 2, even when the process was started with those
// closed.
Result<Fd> OpenStopSignals();

// Whether a stop was asked for on `stop`, OpenStopSignals' end, without
// waiting; false for an invalid `stop`.
bool StopAsked(const Fd& stop);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_STOP_SIGNALS_H_
