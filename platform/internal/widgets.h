// The Qt widgets behind the layer's windows and controls. Only the layer sees this header.
#pragma once

#include <QCheckBox>
#include <QRadioButton>
#include <QWidget>
#include <functional>

#include "platform/win_types.h"

class QKeyEvent;
class QLabel;

namespace quorvel::internal {

// Sets a static text. A text wider than the label's box (its template width) would be cut off,
// since the dialog font here is wider than the one the templates were laid out for: the label
// grows to its text instead, up to the right edge of its dialog.
void setLabelText(QLabel* label, const QString& text);
void setLabelBoxWidth(QLabel* label, int boxWidth);

// A widget that shows its window's DrawSurface.
class SurfaceWidget {
public:
    virtual ~SurfaceWidget() = default;
    // A device context on the surface was released: show what it drew.
    virtual void surfacePresented() = 0;
};

// A top-level window (a dialog, or a plain window that only takes messages). Its close box,
// Alt+F4 and the system menu's Close become WM_CLOSE; its paint events become WM_PAINT. Key
// events of the window and its children pass `keyRouter` first (the dialog manager's keys).
class TopLevelWindow : public QWidget, public SurfaceWidget {
public:
    TopLevelWindow();
    void surfacePresented() override;
    std::function<bool(QWidget* target, QKeyEvent* event)> keyRouter;
    // Installs the key filter on a child (and on the window itself at construction).
    void routeKeysOf(QWidget* child) { child->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_inPaint = false;
    bool m_presentedInPaint = false;
    bool m_showSurfaceOnce = false;
};

// A static control: white rectangle, optionally with a sunken two-pixel client edge that its
// client rectangle excludes. It shows its DrawSurface when one exists.
class PlotArea : public QWidget, public SurfaceWidget {
public:
    explicit PlotArea(bool clientEdge, QWidget* parent);
    void surfacePresented() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_clientEdge;
};

// Windows' check boxes and radio buttons take a click anywhere in their rectangle.
class RectCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// An automatic radio button: a click always checks it; the dialog clears the rest of its group.
class RectRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void nextCheckState() override { setChecked(true); }
};

}  // namespace quorvel::internal
