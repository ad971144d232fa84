// The window system's steps of waiting with the window alive (common/message_wait.cpp holds the
// wait).
#include "platform/common/backend.h"
#include "platform/win32/native.h"

bool quorvel::internal::onWindowThread() { return win32::isWindowThread(); }

bool quorvel::internal::runPendingMessages() { return win32::runPendingMessages(); }
