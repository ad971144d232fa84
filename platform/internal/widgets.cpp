#include "platform/internal/widgets.h"

#include <QCloseEvent>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include "platform/internal/window_table.h"

namespace quorvel::internal {

namespace {
constexpr const char* kBoxWidth = "quorvelBoxWidth";

void fitLabel(QLabel* label) {
    const int box = label->property(kBoxWidth).toInt();
    if (box <= 0) return;
    const int text = label->fontMetrics().horizontalAdvance(label->text());
    int width = std::max(box, text);
    if (QWidget* parent = label->parentWidget()) {
        width = std::max(box, std::min(width, parent->width() - label->x()));
    }
    // A text that fits one line once grown must not wrap inside the wider box either.
    label->setWordWrap(text <= box);
    if (width != label->width()) label->resize(width, label->height());
}
}  // namespace

void setLabelBoxWidth(QLabel* label, int boxWidth) {
    label->setProperty(kBoxWidth, boxWidth);
    fitLabel(label);
}

void setLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    fitLabel(label);
}

TopLevelWindow::TopLevelWindow() : QWidget(nullptr) { installEventFilter(this); }

void TopLevelWindow::surfacePresented() {
    if (m_inPaint) {
        m_presentedInPaint = true;
    } else {
        m_showSurfaceOnce = true;
        update();
    }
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
    m_inPaint = true;
    m_presentedInPaint = false;
    DispatchMessageTo(h, WM_PAINT, 0, 0);
    m_inPaint = false;
    WindowRecord* r = recordOf(h);
    if (r && r->surface && (m_presentedInPaint || m_showSurfaceOnce)) {
        QPainter p(this);
        p.drawImage(0, 0, r->surface->image);
    }
    m_showSurfaceOnce = false;
}

PlotArea::PlotArea(bool clientEdge, QWidget* parent) : QWidget(parent), m_clientEdge(clientEdge) {
    if (m_clientEdge) setContentsMargins(2, 2, 2, 2);
    // Every pixel is painted here, so the toolkit need not paint the dialog under the plot first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotArea::surfacePresented() {
    // Only what the drawing changed is painted again: the edge around the client area never, and
    // of a trace that moves little between two ticks only the band it covers.
    const QRect client = contentsRect();
    WindowRecord* r = recordOf(handleOfWidget(this));
    if (!r || !r->surface) {
        update(client);
        return;
    }
    const QRect changed = r->surface->takeChanged();
    if (!changed.isEmpty()) update(changed.translated(client.topLeft()) & client);
}

void PlotArea::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    const QRect client = contentsRect();
    if (m_clientEdge && !client.contains(event->rect())) {
        if (w >= 4 && h >= 4) {
            // The sunken edge: a dark outer and darker inner line top-left, light ones
            // bottom-right.
            auto line = [&p](int x1, int y1, int x2, int y2, QColor c) {
                p.setPen(c);
                p.drawLine(x1, y1, x2, y2);
            };
            line(0, 0, w - 2, 0, QColor(160, 160, 160));
            line(0, 0, 0, h - 2, QColor(160, 160, 160));
            line(1, 1, w - 3, 1, QColor(105, 105, 105));
            line(1, 1, 1, h - 3, QColor(105, 105, 105));
            line(0, h - 1, w - 1, h - 1, QColor(255, 255, 255));
            line(w - 1, 0, w - 1, h - 1, QColor(255, 255, 255));
            line(1, h - 2, w - 2, h - 2, QColor(227, 227, 227));
            line(w - 2, 1, w - 2, h - 2, QColor(227, 227, 227));
        } else {
            p.fillRect(rect(), Qt::white);
        }
    }
    WindowRecord* r = recordOf(handleOfWidget(this));
    if (r && r->surface) {
        const QImage& image = r->surface->image;
        p.drawImage(client.topLeft(), image);
        // A client area grown since the image was made shows the area's own white beyond it.
        const QRegion beyond =
            QRegion(client) - QRegion(QRect(client.topLeft(), image.size()));
        for (const QRect& part : beyond) p.fillRect(part, Qt::white);
    } else {
        p.fillRect(client, Qt::white);
    }
}

}  // namespace quorvel::internal
