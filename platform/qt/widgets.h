// The Qt widgets behind the layer's windows and controls. Only the layer sees this header.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>

#include "platform/win_types.h"

class QGroupBox;
class QKeyEvent;
struct DrawSurface;

namespace quorvel::internal {

// Static texts. The dialog font here is wider than the one the templates were laid out for, so a
// text may not fit its box (the template's rectangle). The label then grows to the right, up to
// the dialog's edge or the next control on its rows; a text still too wide wraps there, as the
// window system's static control wraps, and the label grows down, up to the next control below
// it. It never covers another control, and the template's position is kept.
void setLabelText(QLabel* label, const QString& text);
void setLabelBox(QLabel* label, const QRect& box);

// A dialog's static text. It keeps the widths of the last few texts it showed: a status line
// that goes back and forth between a few texts measures each once, not at every change.
class StaticText : public QLabel {
public:
    using QLabel::QLabel;
    // The width of the text shown, in the label's font.
    int textWidth();

private:
    struct Width {
        QString text;
        QFont font;
        int width = 0;
    };
    std::array<Width, 4> widths_;
    std::size_t next_ = 0;
};

// A widget that shows its window's DrawSurface.
class SurfaceWidget {
public:
    virtual ~SurfaceWidget() = default;
    // A device context on the surface was released: show what it drew.
    virtual void surfacePresented() = 0;
};

// Where a top-level window goes: the top-left corner of its frame (of size `frame`) centred over
// the rectangle `over`, then moved inside `work` (right and bottom first, so that the top-left
// corner, with the caption, stays visible on a work area smaller than the window).
QPoint centredFrameOrigin(QSize frame, const QRect& over, const QRect& work);

// A top-level window (a dialog, or a plain window that only takes messages). Its close box,
// Alt+F4 and the system menu's Close become WM_CLOSE; its paint events become WM_PAINT. Key
// events of the window and its children pass `keyRouter` first (the dialog manager's keys).
class TopLevelWindow : public QWidget, public SurfaceWidget {
public:
    TopLevelWindow();
    void surfacePresented() override;
    std::function<bool(QWidget* target, QKeyEvent* event)> keyRouter;
    // A dialog run over an owner window, which is disabled meanwhile (accessibility: modal).
    bool runsOverOwner = false;
    // Installs the key filter on a child (and on the window itself at construction).
    void routeKeysOf(QWidget* child) { child->installEventFilter(this); }

    // Keeps the whole window, frame included, centred over the rectangle that `over` gives
    // (asked again each time) and inside the work area that `work` gives. A window manager
    // frames a window only after it is shown, so the window is placed before showing, taking
    // the last frame seen on another window as its estimate, and again once it is framed, if it
    // is not where it was put; from then on the operator may move it.
    void keepCentred(std::function<QRect()> over, std::function<QRect()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeIfFrameChanged();
    void place();
    void stopPlacing();

    bool inPaint_ = false;
    bool presentedInPaint_ = false;
    bool showSurfaceOnce_ = false;
    std::function<QRect()> over_;
    std::function<QRect()> work_;
    QRect placed_;  // where the frame was put
    bool placing_ = false;
};

// A static control: a white rectangle, with the window system's sunken client edge (two pixels,
// which its client rectangle excludes) when asked. It shows its DrawSurface when one exists.
class PlotArea : public QFrame, public SurfaceWidget {
public:
    explicit PlotArea(bool clientEdge, QWidget* parent);
    void surfacePresented() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The window's surface; the handle is looked up once (by property) and then kept.
    DrawSurface* surface();
    // Puts the changed part of the client area (widget coordinates) on the screen now; false
    // when it must go through a repaint instead.
    bool showAtOnce(const DrawSurface& s, const QRect& area);
    HWND handle_ = kNoWindow;
};

// What a group box encloses, to accessibility: a transparent widget over the group box's
// rectangle that holds the controls lying inside it, so that a screen reader finds them in a
// panel named by the group box's caption. It paints nothing and takes no input of its own (a
// click on it goes on to the dialog); the group box itself still draws the frame and caption.
class GroupPanel : public QWidget {
public:
    GroupPanel(QGroupBox* box, QWidget* parent);
    QGroupBox* box() const { return box_; }

private:
    QGroupBox* box_;
};

// Windows' check boxes and radio buttons take a click anywhere in their rectangle.
class RectCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// An automatic radio button: a click always checks it; the dialog clears the rest of its group.
// Its group is a non-exclusive QButtonGroup, so that setting one button's state leaves the
// others alone, as on the window system, while it stays a radio button to accessibility.
class RectRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void nextCheckState() override { setChecked(true); }
};

// The window system's trackbar: Up and PageUp move towards the minimum, Down and PageDown
// towards the maximum (Qt's slider runs them the other way). Each change of the position is
// reported with the scroll code of the action that made it.
class Trackbar : public QSlider {
public:
    explicit Trackbar(QWidget* parent);
    // The scroll code of the position change under way, thumb position (SB_THUMBPOSITION) when
    // none was announced; taking it resets it.
    UINT takeScrollCode();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    UINT scrollCode_ = SB_THUMBPOSITION;
};

}  // namespace quorvel::internal
