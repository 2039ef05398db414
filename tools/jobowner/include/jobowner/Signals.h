#pragma once
// Ctrl-C, SIGTERM and SIGHUP: blocked in every thread and taken by the main
// thread, so a stop is asked for in order rather than by dying.
namespace jobowner {

// Blocks the stop signals in the calling thread and in threads it starts later.
void BlockStopSignals();
bool StopSignalPending();
// Waits up to `ms` for a stop signal; its number, or 0.
int TakeStopSignal(int ms);

}  // namespace jobowner
