// Graphics objects in tests: how many are alive (created and not yet deleted), so that a test can
// prove a drawing leaves none behind, and pen creations that fail on demand, so that a test can
// show a drawing survives them.
#pragma once

#include "platform/dc.h"
#include "platform/common/gdi_test_hooks.h"

inline int GdiObjectsAlive() { return quorvel::internal::gdiObjectsAlive(); }

// The next `count` pen creations fail (0 turns it off).
inline void FailNextPenCreations(int count) { quorvel::internal::failNextPenCreations(count); }
