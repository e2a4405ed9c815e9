#pragma once
// Starting an external program that runs on its own.
namespace platform {

// Starts the program at path (no shell, no search of PATH) with argv
// {path, argument} (argument left out when null or empty), detached from this
// process: its own session, standard streams on the null device, never
// waited for. Waits at most timeoutMs for the program to be running; true
// when it was started.
bool StartDetached(const char* path, const char* argument, int timeoutMs);

}  // namespace platform
