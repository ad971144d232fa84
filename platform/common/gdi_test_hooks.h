// The layer's count of live graphics objects and its switch for failing pen creations. Tests
// reach them through tests/support/gdi_objects.h; the program never does.
#pragma once

namespace quorvel::internal {

// Pens and device contexts created and not yet deleted.
int gdiObjectsAlive();
// Makes the next `count` pen creations fail (0 turns it off).
void failNextPenCreations(int count);

}  // namespace quorvel::internal
