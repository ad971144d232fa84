/*
 * Keeps a parent's child lists and the control objects' handles in step with the window records. A
 * record needs its handle before linkWindow; unlinkFromParent and detachObjects later undo those
 * links from the record's own fields.
 */
#include "platform/common/window_table.h"

#include "platform/common/attach.h"

namespace quorvel::internal {

void linkWindow(WindowLinks& record) {
    if (WindowLinks* p = linksOf(record.parent)) {
        p->children.push_back(record.handle);
        p->childById.emplace(record.ctrlId, record.handle);
    }
    if (record.object) record.object->m_hWnd = record.handle;
}

void unlinkFromParent(const WindowLinks& top) {
    if (WindowLinks* p = linksOf(top.parent)) {
        const HWND h = top.handle;
        std::erase(p->children, h);
        // Matched by handle, not number: removing a second control with a duplicate number must
        // leave the first one's entry.
        std::erase_if(p->childById, [h](const auto& entry) { return entry.second == h; });
    }
}

void detachObjects(WindowLinks& record) {
    // An object attached to another control meanwhile keeps that one.
    for (CWnd* a : record.attached) {
        if (a->m_hWnd == record.handle) a->m_hWnd = kNoWindow;
    }
    if (record.object && record.object->m_hWnd == record.handle) record.object->m_hWnd = kNoWindow;
}

bool attachControlObject(HWND hWnd, CWnd& object) {
    WindowLinks* r = linksOf(hWnd);
    if (!r) return false;
    object.Attach(hWnd);
    r->attached.push_back(&object);
    return true;
}

}  // namespace quorvel::internal
