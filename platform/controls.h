// Control objects: thin handles on a dialog's controls, used to read and set their state.
#pragma once

#include "platform/wnd.h"

class CButton : public CWnd {
public:
    int GetCheck() const;  // BST_CHECKED or BST_UNCHECKED
    void SetCheck(int nCheck);
};

class CEdit : public CWnd {
public:
    void SetSel(int nStart, int nEnd);  // (0, -1) selects all
};

class CStatic : public CWnd {};

class CSliderCtrl : public CWnd {
public:
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int nPos);
    int GetPos() const;
};
