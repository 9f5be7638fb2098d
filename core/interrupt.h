// Ctrl-C for the programs that run workers without a window (the nerid tool, the example): interrupts are counted
// instead of ending the process, and workers are started so that their threads never take them.
// Main thread only, except Interrupts, which any thread may read. Platform parts: posix/, win32/.
#pragma once

#include "workers/thread_ctrl.h"

#include <memory>

// Ctrl-C (SIGINT, SIGTERM, SIGHUP; the console's Ctrl-C and Ctrl-Break on Windows) counts instead of ending the
// program; call once, before any worker starts. A closed pipe no longer ends the program either (SIGPIPE ignored): a
// write to it fails instead.
void InstallInterruptHandler();
// How many interrupts have arrived.
int Interrupts();
// The exit code of a run the first interrupt ended: 128 + its signal number (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).
int InterruptExitCode();

// Starts a worker whose thread never takes the interrupt (the main thread does). On success the worker owns itself
// and the pointer is released; on failure w still owns it and the error is rethrown.
void StartWorker(std::unique_ptr<TCustomThreadCtrl>& w);
