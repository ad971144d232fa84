#include "platform/controls.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include "platform/qt/log_view.h"
#include "platform/qt/window_table.h"

using namespace quorvel::internal;

namespace {
template <class W>
W* widgetAs(HWND h) {
    return dynamic_cast<W*>(widgetOf(h));
}
}  // namespace

int CButton::GetCheck() const {
    auto* b = widgetAs<QAbstractButton>(m_hWnd);
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck) {
    // Setting the state sends no click and leaves the rest of a radio group alone.
    if (auto* b = widgetAs<QAbstractButton>(m_hWnd); b && b->isCheckable()) {
        b->setChecked(nCheck != BST_UNCHECKED);
    }
}

void CEdit::SetSel(int nStart, int nEnd) {
    if (auto* line = widgetAs<QLineEdit>(m_hWnd)) {
        if (nStart < 0) {
            line->deselect();
        } else if (nStart == 0 && nEnd == -1) {
            line->selectAll();
        } else {
            line->setSelection(nStart, nEnd - nStart);
        }
    } else if (auto* edit = widgetAs<LogView>(m_hWnd)) {
        // Positions are characters as shown (a CR LF one); -1 as the end is the text's end.
        const LogText& t = edit->content();
        if (nStart < 0) {
            edit->select(edit->caret(), edit->caret());
        } else {
            const std::size_t end =
                nEnd < 0 ? t.size() : t.byteOf(static_cast<std::size_t>(nEnd));
            edit->select(t.byteOf(static_cast<std::size_t>(nStart)), end);
        }
    }
}

// Setting range or position is no scroll notification: the signals stay blocked meanwhile.
void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
    if (auto* s = widgetAs<QSlider>(m_hWnd)) {
        const QSignalBlocker block(s);
        s->setRange(nMin, nMax);
        if (bRedraw) s->update();
    }
}

int CSliderCtrl::GetRangeMin() const {
    auto* s = widgetAs<QSlider>(m_hWnd);
    return s ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
    auto* s = widgetAs<QSlider>(m_hWnd);
    return s ? s->maximum() : 0;
}

void CSliderCtrl::SetPos(int nPos) {
    if (auto* s = widgetAs<QSlider>(m_hWnd)) {
        const QSignalBlocker block(s);
        s->setValue(nPos);
    }
}

int CSliderCtrl::GetPos() const {
    auto* s = widgetAs<QSlider>(m_hWnd);
    return s ? s->value() : 0;
}
