// Posting a message to a window, from any thread. This is the one call that crosses threads.
#pragma once

#include "platform/win_types.h"

// Queues the message for the window's own thread, after every message posted before it. Returns
// FALSE, and does nothing, if the handle names no live window, also when the window is being
// destroyed at the same time on its own thread.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
