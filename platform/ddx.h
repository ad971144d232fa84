// Data exchange between a window's fields and its controls (UpdateData / DoDataExchange).
#pragma once

#include <cstdint>
#include <string>

#include "platform/tracked_text.h"
#include "platform/wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
    BOOL m_bSaveAndValidate;  // TRUE: controls to fields
    CWnd* m_pDlgWnd;

    // Remembers the control being exchanged, so that Fail() can put the focus there.
    HWND PrepareEditCtrl(int nIDC);
    HWND PrepareCtrl(int nIDC);
    // Ends the exchange: focus to the last prepared control with its text selected; UpdateData
    // then returns FALSE. Throws inside the layer; UpdateData catches it.
    [[noreturn]] void Fail();

private:
    HWND m_hWndLastControl = kNoWindow;
    bool m_bEditLastControl = false;
};

// Plain text (CP932). Towards the control the text is written only when it differs from the
// control's text; a text of 256 bytes or more is always written.
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
// The same for a text that knows its appends (the log): a control that showed an earlier state of
// it is handed only what was appended since, without comparing the rest.
void DDX_Text(CDataExchange* pDX, int nIDC, quorvel::TrackedText& value);
// Float: shown with "%.*g" at precision 6; read with "%lf" from the first 399 bytes, stored rounded
// to single precision. Not a number: "Please enter a number." and Fail().
void DDX_Text(CDataExchange* pDX, int nIDC, float& value);
// 16-bit integer: "%hd" both ways, read from the first 63 bytes. Not an integer, or one outside
// the 16-bit range: "Please enter an integer." and Fail().
void DDX_Text(CDataExchange* pDX, int nIDC, std::int16_t& value);
// Check box: 0 unchecked, 1 checked.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Attaches the control object to the control (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);
