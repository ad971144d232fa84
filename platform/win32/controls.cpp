/*
 * Passes check state, edit selection and trackbar range and position straight to the native
 * control behind m_hWnd, which is looked up again on each call. Nothing is stored here: without a
 * native window a setter has no effect, and a getter answers BST_UNCHECKED or 0.
 */
#include "platform/controls.h"

#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

using quorvel::internal::nativeOf;
namespace win32 = quorvel::win32;

int CButton::GetCheck() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    return native && win32::isChecked(native) ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck) {
    // BM_SETCHECK sends no click and leaves the rest of a radio group alone.
    if (win32::NativeWindow native = nativeOf(m_hWnd)) {
        // The native call takes only a yes or no, so any value but BST_UNCHECKED checks the
        // button: BST_INDETERMINATE (2) ends up as a plain check.
        win32::setCheck(native, nCheck != BST_UNCHECKED);
    }
}

void CEdit::SetSel(int nStart, int nEnd) {
    if (win32::NativeWindow native = nativeOf(m_hWnd)) win32::setSelection(native, nStart, nEnd);
}

// Range and position messages send the owner no scroll notification.
void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
    if (win32::NativeWindow native = nativeOf(m_hWnd)) {
        win32::setTrackbarRange(native, nMin, nMax, bRedraw != FALSE);
    }
}

int CSliderCtrl::GetRangeMin() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    return native ? win32::trackbarMin(native) : 0;
}

int CSliderCtrl::GetRangeMax() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    return native ? win32::trackbarMax(native) : 0;
}

void CSliderCtrl::SetPos(int nPos) {
    if (win32::NativeWindow native = nativeOf(m_hWnd)) win32::setTrackbarPos(native, nPos);
}

int CSliderCtrl::GetPos() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    return native ? win32::trackbarPos(native) : 0;
}
