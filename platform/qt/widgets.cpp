// Written out by hand where the window system's result differs from Qt's and must match to the
// pixel or key: the centring's rounding, the trackbar's key directions and notification codes,
// and the growth of labels whose text is wider than the templates allowed for.
#include "platform/qt/widgets.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/qt/window_table.h"

namespace quorvel::internal {

namespace {
constexpr const char* kBox = "quorvelBox";
// Pixels kept free between a grown label and the control it stops at.
constexpr int kLabelGap = 2;

// The rectangle another control covers: its template box and, for a label that grew, its
// grown rectangle too.
QRect coveredBy(const QWidget* w) {
    const QVariant box = w->property(kBox);
    return box.isValid() ? box.toRect().united(w->geometry()) : w->geometry();
}

// The controls a label must keep clear of: its siblings, except those that enclose it (group
// boxes).
std::vector<QRect> othersAround(const QLabel* label, const QRect& box) {
    std::vector<QRect> rects;
    const QWidget* parent = label->parentWidget();
    if (!parent) return rects;
    for (const QObject* child : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || w == label || w->isWindow() || qobject_cast<const QGroupBox*>(w)) continue;
        const QRect r = coveredBy(w);
        if (!r.contains(box)) rects.push_back(r);
    }
    return rects;
}

void fitLabel(QLabel* label) {
    const QVariant v = label->property(kBox);
    if (!v.isValid()) return;
    const QRect box = v.toRect();
    auto* staticText = dynamic_cast<StaticText*>(label);
    const int textWidth = staticText != nullptr
                              ? staticText->textWidth()
                              : label->fontMetrics().horizontalAdvance(label->text());
    QRect fitted = box;
    if (textWidth > box.width()) {
        const std::vector<QRect> others = othersAround(label, box);
        const QWidget* parent = label->parentWidget();
        int right = parent ? parent->width() : box.left() + textWidth;
        for (const QRect& r : others) {
            const bool sharesRows = r.top() <= box.bottom() && r.bottom() >= box.top();
            if (sharesRows && r.left() > box.left()) right = std::min(right, r.left() - kLabelGap);
        }
        const int room = std::max(box.width(), right - box.left());
        if (textWidth <= room) {
            fitted.setWidth(textWidth);
            label->setWordWrap(false);  // a text that fits one line must not wrap at its edge
        } else {
            fitted.setWidth(room);
            label->setWordWrap(true);
            int bottom = parent ? parent->height() : box.top() + label->heightForWidth(room);
            for (const QRect& r : others) {
                const bool sharesColumns = r.left() <= fitted.right() && r.right() >= box.left();
                if (sharesColumns && r.top() > box.top()) {
                    bottom = std::min(bottom, r.top() - kLabelGap);
                }
            }
            // Lines are a line height apart; a glyph may reach below the last one's descent.
            const QFontMetrics metrics = label->fontMetrics();
            const int below = metrics.boundingRect(label->text()).bottom() + 1 - metrics.descent();
            const int needed = label->heightForWidth(room) + std::max(0, below);
            fitted.setHeight(std::max(box.height(), std::min(needed, bottom - box.top())));
        }
    } else {
        label->setWordWrap(true);
    }
    if (fitted != label->geometry()) label->setGeometry(fitted);
}

QMargins& framesSeen() {
    static QMargins margins;  // of the last window a window manager framed
    return margins;
}

QMargins frameMarginsOf(const QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

struct ActionCode {
    QAbstractSlider::SliderAction action;
    UINT code;
};
// The trackbar's notification codes (TB_LINEUP ... TB_THUMBTRACK, the scroll codes' values).
constexpr ActionCode kScrollCodes[] = {
    {QAbstractSlider::SliderSingleStepSub, SB_LINELEFT},   // Left, Up
    {QAbstractSlider::SliderSingleStepAdd, SB_LINERIGHT},  // Right, Down
    {QAbstractSlider::SliderPageStepSub, SB_PAGELEFT},     // PageUp, a click left of the thumb
    {QAbstractSlider::SliderPageStepAdd, SB_PAGERIGHT},    // PageDown, a click right of it
    {QAbstractSlider::SliderToMinimum, SB_LEFT},           // Home
    {QAbstractSlider::SliderToMaximum, SB_RIGHT},          // End
    {QAbstractSlider::SliderMove, SB_THUMBTRACK},          // dragging the thumb
};

struct KeyAction {
    int key;
    QAbstractSlider::SliderAction action;
};
// The keys whose direction differs from Qt's slider; Left, Right, Home and End agree.
constexpr KeyAction kTrackbarKeys[] = {
    {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
    {Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd},
    {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
    {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
};
}  // namespace

GroupPanel::GroupPanel(QGroupBox* box, QWidget* parent) : QWidget(parent), box_(box) {
    setGeometry(box->geometry());
    setFocusPolicy(Qt::NoFocus);
}

void setLabelBox(QLabel* label, const QRect& box) {
    label->setProperty(kBox, box);
    label->setGeometry(box);
    fitLabel(label);
}

void setLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    fitLabel(label);
}

int StaticText::textWidth() {
    const QString shown = text();
    const QFont shownFont = font();
    for (const Width& w : widths_) {
        if (w.text == shown && w.font == shownFont) return w.width;
    }
    Width& slot = widths_[next_];
    next_ = (next_ + 1) % widths_.size();
    slot = {shown, shownFont, fontMetrics().horizontalAdvance(shown)};
    return slot.width;
}

QPoint centredFrameOrigin(QSize frame, const QRect& over, const QRect& work) {
    // As the window system centres: the halves are taken apart, each rounded towards zero.
    int x = (over.left() + over.left() + over.width()) / 2 - frame.width() / 2;
    int y = (over.top() + over.top() + over.height()) / 2 - frame.height() / 2;
    const int workRight = work.left() + work.width();
    const int workBottom = work.top() + work.height();
    if (x + frame.width() > workRight) x = workRight - frame.width();
    if (x < work.left()) x = work.left();
    if (y + frame.height() > workBottom) y = workBottom - frame.height();
    if (y < work.top()) y = work.top();
    return {x, y};
}

TopLevelWindow::TopLevelWindow() : QWidget(nullptr) { installEventFilter(this); }

void TopLevelWindow::surfacePresented() {
    if (inPaint_) {
        presentedInPaint_ = true;
    } else {
        showSurfaceOnce_ = true;
        update();
    }
}

void TopLevelWindow::keepCentred(std::function<QRect()> over, std::function<QRect()> work) {
    over_ = std::move(over);
    work_ = std::move(work);
    place();
}

void TopLevelWindow::place() {
    if (!over_ || !work_) return;
    QMargins margins = frameMarginsOf(this);
    const bool framed = !margins.isNull();
    if (!framed) margins = framesSeen();  // not framed yet: as the others were
    const QSize frame = size().grownBy(margins);
    placed_ = QRect(centredFrameOrigin(frame, over_(), work_()), frame);
    placing_ = true;
    move(placed_.topLeft());
    placing_ = false;
    if (framed) stopPlacing();  // placed by its own frame: from now on the operator moves it
}

void TopLevelWindow::stopPlacing() {
    over_ = nullptr;
    work_ = nullptr;
}

void TopLevelWindow::placeIfFrameChanged() {
    if (!over_ || placing_) return;
    const QMargins margins = frameMarginsOf(this);
    if (margins.isNull()) return;  // not framed yet
    framesSeen() = margins;
    // Placed on an estimate, a window may land elsewhere than asked once it is framed: its
    // frame may be of another size, or the window manager may have taken the position for the
    // client's. Once framed where it was put, it is placed no more: the operator may move it.
    if (frameGeometry() != placed_) {
        place();
    } else {
        stopPlacing();
    }
}

void TopLevelWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeIfFrameChanged();
}

void TopLevelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeIfFrameChanged();
}

void TopLevelWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeIfFrameChanged();
}

bool TopLevelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && keyRouter) {
        if (keyRouter(qobject_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TopLevelWindow::closeEvent(QCloseEvent* event) {
    // The window decides: WM_CLOSE takes the dialog's cancel path, which destroys the window
    // itself when the modal run ends.
    event->ignore();
    HWND h = handleOfWidget(this);
    if (h != kNoWindow) DispatchMessageTo(h, WM_CLOSE, 0, 0);
}

void TopLevelWindow::paintEvent(QPaintEvent*) {
    HWND h = handleOfWidget(this);
    if (h == kNoWindow) return;
    inPaint_ = true;
    presentedInPaint_ = false;
    DispatchMessageTo(h, WM_PAINT, 0, 0);
    inPaint_ = false;
    WindowRecord* r = recordOf(h);
    if (r && r->surface && (presentedInPaint_ || showSurfaceOnce_)) {
        QPainter p(this);
        p.drawImage(0, 0, r->surface->image);
    }
    showSurfaceOnce_ = false;
}

PlotArea::PlotArea(bool clientEdge, QWidget* parent) : QFrame(parent) {
    if (clientEdge) {
        // The window system's sunken edge: shadow outside and dark shadow inside at the top and
        // left, highlight outside and light inside at the bottom and right.
        QPalette p = palette();
        p.setColor(QPalette::Dark, QColor(160, 160, 160));
        p.setColor(QPalette::Shadow, QColor(105, 105, 105));
        p.setColor(QPalette::Light, QColor(255, 255, 255));
        p.setColor(QPalette::Midlight, QColor(227, 227, 227));
        setPalette(p);
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    }
    // Every pixel is painted here, so the toolkit need not paint the dialog under the plot first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

DrawSurface* PlotArea::surface() {
    if (handle_ == kNoWindow) handle_ = handleOfWidget(this);
    WindowRecord* r = recordOf(handle_);
    return r ? r->surface.get() : nullptr;
}

void PlotArea::surfacePresented() {
    // Only what the drawing changed is shown again: the edge around the client area never, and
    // of a trace that moves little between two ticks only the band it covers.
    const QRect client = contentsRect();
    DrawSurface* s = surface();
    if (!s) {
        update(client);
        return;
    }
    const QRect changed = s->takeChanged();
    if (changed.isEmpty()) return;
    const QRect area = changed.translated(client.topLeft()) & client;
    if (!showAtOnce(*s, area)) update(area);
}

// As a context released on the window system puts its pixels on the screen, the changed band goes
// into the window's backing store and is flushed from there at once, through the store's own
// calls (begin, end, flush): no paint event, no painter, and the band alone reaches the window
// system. Where the store cannot take it that way (not shown yet, being painted, scaled, another
// pixel format, something over the plot), the toolkit's own repaint does it.
bool PlotArea::showAtOnce(const DrawSurface& s, const QRect& area) {
    if (!isVisible() || !updatesEnabled() || testAttribute(Qt::WA_NativeWindow) ||
        paintingActive()) {
        return false;
    }
    QWidget* top = window();
    if (top->paintingActive()) return false;
    QWindow* handle = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (!handle || !handle->isExposed() || !store || store->window() != handle) return false;
    const QRect client = contentsRect();
    if (s.image.size() != client.size() || s.image.format() != QImage::Format_RGB32) return false;
    // Nothing of the dialog may lie over the plot: its siblings are laid out beside it.
    if (parentWidget() != top) return false;
    for (const QObject* child : top->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && w != this && !w->isWindow() && w->isVisible() &&
            w->geometry().intersects(geometry())) {
            return false;
        }
    }
    const QRect target = area.translated(pos());  // in the window's coordinates
    if (!top->rect().contains(target)) return false;
    // The store's image, before painting: a store being painted (a paint event under way) or not
    // made yet takes the band through the toolkit's repaint instead.
    const auto* before = dynamic_cast<const QImage*>(store->paintDevice());
    if (!before || before->paintingActive()) return false;
    const QRegion region(target);
    store->beginPaint(region);
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    const bool direct = image && image->devicePixelRatio() == 1.0 &&
                        image->rect().contains(target) &&
                        (image->format() == QImage::Format_RGB32 ||
                         image->format() == QImage::Format_ARGB32_Premultiplied);
    if (direct) {
        // Every pixel of the surface is opaque (0xFFRRGGBB), the same bytes in both formats.
        const QPoint from = area.topLeft() - client.topLeft();
        const auto bytes = static_cast<std::size_t>(target.width()) * sizeof(std::uint32_t);
        for (int row = 0; row < target.height(); ++row) {
            std::memcpy(image->scanLine(target.top() + row) + target.left() * 4,
                        s.image.constScanLine(from.y() + row) + from.x() * 4, bytes);
        }
    }
    store->endPaint();
    if (!direct) return false;
    store->flush(region, handle);
    return true;
}

void PlotArea::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect client = contentsRect();
    // The edge is painted only when the update reaches beyond the client area.
    if (!client.contains(event->rect())) drawFrame(&p);
    if (const DrawSurface* s = surface()) {
        const QImage& image = s->image;
        p.drawImage(client.topLeft(), image);
        // A client area grown since the image was made shows the area's own white beyond it.
        const QRegion beyond =
            QRegion(client) - QRegion(QRect(client.topLeft(), image.size()));
        for (const QRect& part : beyond) p.fillRect(part, Qt::white);
    } else {
        p.fillRect(client, Qt::white);
    }
}

Trackbar::Trackbar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 100);
    setTickPosition(QSlider::NoTicks);
    setPageStep(20);  // the window system's default page: a fifth of the range
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        scrollCode_ = SB_THUMBTRACK;
        for (const ActionCode& a : kScrollCodes) {
            if (a.action == action) scrollCode_ = a.code;
        }
    });
}

UINT Trackbar::takeScrollCode() {
    const UINT code = scrollCode_;
    scrollCode_ = SB_THUMBPOSITION;
    return code;
}

void Trackbar::keyPressEvent(QKeyEvent* event) {
    for (const KeyAction& k : kTrackbarKeys) {
        if (event->key() == k.key) {
            triggerAction(k.action);
            event->accept();
            return;
        }
    }
    QSlider::keyPressEvent(event);
}

}  // namespace quorvel::internal
