/*
 * Tracks live contexts in a list and live pens and contexts in counters, all plain globals of this
 * file. The list and counts are right only if each creation is matched by one report of its
 * destruction; the list is also what lets a pen be taken out of the contexts still holding it.
 */
#include "platform/common/gdi_objects.h"

#include <algorithm>

#include "platform/common/gdi_test_hooks.h"

namespace quorvel::internal {
namespace {

int g_livePens = 0;
int g_liveContexts = 0;
int g_failNextPens = 0;

// Never destroyed, so that a pen or context outliving static destruction still finds it.
std::vector<CDC*>& contexts() {
    static auto* list = new std::vector<CDC*>;
    return *list;
}

}  // namespace

const std::vector<CDC*>& liveContexts() { return contexts(); }

void contextCreated(CDC* dc) {
    ++g_liveContexts;
    contexts().push_back(dc);
}

void contextDestroyed(CDC* dc) {
    auto& list = contexts();
    list.erase(std::remove(list.begin(), list.end(), dc), list.end());
    --g_liveContexts;
}

CPen& stockBlackPen() {
    static auto* pen = new CPen;  // never destroyed, like the lists
    return *pen;
}

bool mayCreatePen(int style) {
    // Tested before the counter, so an unsupported style does not use up a requested failure.
    if (style != PS_SOLID && style != PS_DOT) return false;
    if (g_failNextPens > 0) {
        --g_failNextPens;
        return false;
    }
    return true;
}

void penCreated() { ++g_livePens; }
void penDeleted() { --g_livePens; }

void releasePenFromContexts(const CPen* pen) {
    for (CDC* dc : contexts()) {
        // SelectObject returns the pen it replaces, so the stock pen goes in first to find out
        // which was held; a different pen is put back.
        CPen* previous = dc->SelectObject(&stockBlackPen());
        if (previous != pen) dc->SelectObject(previous);
    }
}

int gdiObjectsAlive() { return g_livePens + g_liveContexts; }
void failNextPenCreations(int count) { g_failNextPens = count < 0 ? 0 : count; }

}  // namespace quorvel::internal
