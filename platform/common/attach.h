// Control objects attached to a control by data exchange: the backend's window table detaches
// them when the window goes. Only the layer sees this header.
#pragma once

#include "platform/wnd.h"

namespace quorvel::internal {

// Attaches `object` to the live control `hWnd`; false (nothing attached) if no such control.
bool attachControlObject(HWND hWnd, CWnd& object);

}  // namespace quorvel::internal
