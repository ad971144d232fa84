// Device contexts and pens. A device context draws into the window's image, which the window
// shows; what a drawing leaves stays until the next drawing.
#pragma once

#include <memory>

#include "platform/win_types.h"

class CWnd;
struct DrawSurface;  // the layer's image behind a window

class CPen {
public:
    CPen() = default;
    CPen(int nPenStyle, int nWidth, COLORREF crColor);  // check GetSafeHandle() for success
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;
    ~CPen();

    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
    // Every context that holds the pen gets the stock pen first.
    BOOL DeleteObject();
    bool GetSafeHandle() const { return m_created; }

    int style() const { return m_style; }
    int width() const { return m_width; }
    COLORREF color() const { return m_color; }

private:
    bool m_created = false;
    int m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_color = 0;
};

class CDC {
public:
    explicit CDC(DrawSurface* surface);
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    void FillSolidRect(const CRect& rect, COLORREF color);
    // Selects the pen and returns the one it replaces (the stock black pen at first).
    CPen* SelectObject(CPen* pPen);
    CPoint MoveTo(int x, int y);
    // Draws from the current position to (x, y), without the end point, and moves there. A
    // dotted pen (1 pixel wide; wider pens are solid) runs 3 pixels on, 3 off from the line's
    // start and paints its gaps in the background colour, white, as the window system's default
    // background mode (opaque) does. The same pixels on every backend.
    BOOL LineTo(int x, int y);
    BOOL DrawIcon(int x, int y, HICON hIcon);
    // The context as a message parameter (WM_ICONERASEBKGND).
    WPARAM GetSafeHdc() const { return reinterpret_cast<WPARAM>(this); }

protected:
    DrawSurface* m_surface;

private:
    CPen* m_pen;
    CPoint m_pos;
};

// A paint context for a window's WM_PAINT handler: begins and ends the paint.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

private:
    CWnd* m_pWnd;
};
