// The graphics objects' bookkeeping, the same on every backend: the live pens and contexts, the
// stock pen, the styles a pen may have, and the tests' switch for failing pen creations
// (gdi_test_hooks.h). Graphics objects belong to the user-interface thread, like the
// windows they draw on; nothing here is locked. Only the layer sees this header.
#pragma once

#include <vector>

#include "platform/dc.h"

namespace quorvel::internal {

// The contexts alive now, oldest first.
const std::vector<CDC*>& liveContexts();
void contextCreated(CDC* dc);
void contextDestroyed(CDC* dc);

// The stock black pen: solid, 1 pixel, black (a default CPen's attributes); never created
// through CreatePen, so it is not counted.
CPen& stockBlackPen();

// Whether a pen of this style may be made now: a style the program draws with (solid, dotted),
// and no failure asked for by a test (which this consumes).
bool mayCreatePen(int style);
void penCreated();
void penDeleted();
// Every context that holds the pen gets the stock pen instead.
void releasePenFromContexts(const CPen* pen);

}  // namespace quorvel::internal
