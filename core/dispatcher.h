// The main-thread dispatcher of a program without a window: the workers of the core's runs report through it, and the
// program's main thread pumps it while it waits for them.
#pragma once

#include "workers/pumped_dispatcher.h"

// Installed as the main-thread dispatcher on first use; never destroyed (a detached worker may still reach it while
// the program exits). Main thread only.
TPumpedDispatcher& ToolDispatcher();
