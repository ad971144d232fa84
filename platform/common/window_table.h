// What the window table keeps the same on every toolkit: the handle numbers, the links between a
// window, its dialog, its control objects and its icons, and the table that owns the records.
// Each backend's record (`WindowRecord` in its own window_table.h) adds what it shows the window
// with. Only the layer (and its tests) see this header.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/wnd.h"

namespace quorvel::internal {

struct WindowLinks {
    HWND handle = kNoWindow;
    CWnd* object = nullptr;   // the window's own object (FromHandle)
    HWND parent = kNoWindow;  // the dialog, for a control
    int ctrlId = 0;
    const ControlTemplate* control = nullptr;  // nullptr for a top-level window
    std::vector<HWND> children;                // template order
    std::map<int, HWND> childById;             // the first child of each control number
    std::vector<CWnd*> attached;               // control objects that share the handle
    HICON icons[2] = {kNoIcon, kNoIcon};       // [0] small, [1] big
};

// Each backend's window table answers these. User-interface thread only; nullptr if the handle
// names no live window.
WindowLinks* linksOf(HWND hWnd);
bool isLive(HWND hWnd);
// Drops the handle (and its children's) from the table, so that later posts fail, detaches every
// object from them, then lets the toolkit's window go.
void destroyWindow(HWND hWnd);

// Handles are numbers from 1 on, never reused. The table changes only on the user-interface
// thread and under the lock; other threads only read it, under the lock (posting), so the
// user-interface thread reads without it.
template <class Record>
class HandleTable {
public:
    std::mutex& mutex() { return mutex_; }

    // Gives the record the next handle and adds it.
    Record* add(std::unique_ptr<Record> record) {
        Record* r = record.get();
        std::lock_guard lock(mutex_);
        r->handle = static_cast<HWND>(next_++);
        records_.push_back(std::move(record));
        return r;
    }

    // A handle is its record's place in the table (plus one), so that every message, control
    // lookup and refresh finds its window in one step.
    Record* find(HWND hWnd) const {
        const auto n = static_cast<std::uint32_t>(hWnd);
        if (n == 0 || n > records_.size()) return nullptr;
        return records_[n - 1].get();
    }

    // Takes the window and all below it out of the table: children before their parents, the
    // window itself last. Empty if the handle names no window.
    std::vector<std::unique_ptr<Record>> remove(HWND hWnd) {
        std::vector<std::unique_ptr<Record>> out;
        std::lock_guard lock(mutex_);
        take(hWnd, out);
        return out;
    }

    // In handle order, oldest first; a handle whose window is gone holds nullptr.
    const std::vector<std::unique_ptr<Record>>& records() const { return records_; }

private:
    void take(HWND hWnd, std::vector<std::unique_ptr<Record>>& out) {
        const auto n = static_cast<std::uint32_t>(hWnd);
        if (n == 0 || n > records_.size() || !records_[n - 1]) return;
        std::unique_ptr<Record> owned = std::move(records_[n - 1]);
        for (HWND child : owned->children) take(child, out);
        out.push_back(std::move(owned));
    }

    std::mutex mutex_;
    // Handles are never reused, so a slot once emptied stays empty: a pointer a slot for every
    // window ever made, a few dozen per dialog opened.
    std::vector<std::unique_ptr<Record>> records_;
    std::uint32_t next_ = 1;
};

// A record just added: its object takes the handle, its dialog lists it.
void linkWindow(WindowLinks& record);
// A window just taken out of the table: its dialog forgets it.
void unlinkFromParent(const WindowLinks& top);
// A record taken out of the table: no object keeps its handle.
void detachObjects(WindowLinks& record);

}  // namespace quorvel::internal
