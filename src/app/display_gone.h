#pragma once

#include <atomic>

// Set once the display has gone away (the X server or the compositor ended under the
// program). From then on the closing work touches nothing of the display: on X a cursor or
// a window change would go through a connection Xlib has already given up, and fail or crash
// in the middle of the work.
inline std::atomic<bool> TheDisplayIsGone = false;
