/*
 * Maps window handles to Qt widgets through a table of records, and widgets back to handles
 * through a dynamic property. Registering a window fills its record, adds it to the table for a
 * handle, marks the widget and links the record; destroying it undoes this and deletes the widget.
 * Messages travel as Qt events to one dispatcher, made by the first registration that finds an
 * application object, so posting before that fails. Drawing surfaces are made on demand and reach
 * the screen through a callback that looks its handle up again.
 */
#include "platform/qt/window_table.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <mutex>

#include "platform/qt/shown_pixels.h"
#include "platform/qt/widgets.h"
#include "probe/probe.h"

namespace quorvel::internal {
namespace {

const char* const kHandleProperty = "quorvelHwnd";

struct PostedMessage : QEvent {
    PostedMessage(QEvent::Type type, HWND h, UINT m, WPARAM w, LPARAM l)
        : QEvent(type), hWnd(h), message(m), wParam(w), lParam(l) {}
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

QEvent::Type postedMessageType() {
    // The static is initialised once even when several threads post first, so senders and the
    // dispatcher agree on one event number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class Dispatcher;

struct Table {
    HandleTable<WindowRecord> windows;
    Dispatcher* dispatcher = nullptr;  // lives in the user-interface thread; under windows' lock
};

Table& table() {
    static Table* t = new Table;  // never destroyed: other threads may post during exit
    return *t;
}

// Receives posted messages in the user-interface thread and hands them to the window that the
// handle names at delivery time.
class Dispatcher : public QObject {
public:
    explicit Dispatcher(QObject* parent) : QObject(parent) {}
    ~Dispatcher() override {
        // PostMessage uses the pointer under this same lock, so it cannot queue to a dispatcher
        // that has got past this point.
        std::lock_guard lock(table().windows.mutex());
        if (table().dispatcher == this) table().dispatcher = nullptr;
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != postedMessageType()) return;
        auto* m = static_cast<PostedMessage*>(event);
        DispatchMessageTo(m->hWnd, m->message, m->wParam, m->lParam);
    }
};

}  // namespace

HWND registerWindow(CWnd* object, QWidget* widget, HWND parent, int ctrlId,
                    const ControlTemplate* control) {
    auto record = std::make_unique<WindowRecord>();
    record->object = object;
    record->widget = widget;
    record->parent = parent;
    record->ctrlId = ctrlId;
    record->control = control;
    Table& t = table();
    {
        std::lock_guard lock(t.windows.mutex());
        // The dispatcher belongs to the thread that creates it, so the first registration must run
        // in the user-interface thread. As a child of qApp it goes with the application.
        if (!t.dispatcher && qApp) t.dispatcher = new Dispatcher(qApp);
    }
    WindowRecord* r = t.windows.add(std::move(record));
    const HWND h = r->handle;
    if (widget) widget->setProperty(kHandleProperty, static_cast<unsigned>(h));
    linkWindow(*r);
    return h;
}

void destroyWindow(HWND hWnd) {
    std::vector<std::unique_ptr<WindowRecord>> dropped = table().windows.remove(hWnd);
    if (dropped.empty()) return;
    unlinkFromParent(*dropped.back());
    // The last record is taken as the destroyed window's own; its widget is the one deleted below.
    QWidget* top = dropped.back()->widget;
    for (auto& r : dropped) {
        // The timers go with the widget; none fires once the handle has left the table.
        for (auto& [id, timer] : r->timers) {
            if (timer) timer->stop();
        }
        r->timers.clear();
        detachObjects(*r);
        // An invalid QVariant removes the property, so handleOfWidget passes over this widget.
        if (r->widget) r->widget->setProperty(kHandleProperty, QVariant());
    }
    // Qt deletes the child widgets too. The records, with their surfaces, last until `dropped`
    // goes out of scope, after the widgets.
    delete top;
}

// No lock: see HandleTable.
WindowRecord* recordOf(HWND hWnd) { return table().windows.find(hWnd); }

WindowLinks* linksOf(HWND hWnd) { return recordOf(hWnd); }

bool isLive(HWND hWnd) { return recordOf(hWnd) != nullptr; }

QWidget* widgetOf(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    // Also null when the widget was deleted elsewhere, since QPointer clears itself.
    return r ? r->widget.data() : nullptr;
}

HWND handleOfWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kHandleProperty);
        if (v.isValid()) {
            HWND h = static_cast<HWND>(v.toUInt());
            if (isLive(h)) return h;
        }
    }
    return kNoWindow;
}

QRect clientRectOf(HWND hWnd) {
    QWidget* w = widgetOf(hWnd);
    if (!w) return {};
    // With a two-pixel edge, a 200 by 100 plot gives 196 by 96 at (2, 2).
    if (auto* plot = dynamic_cast<PlotArea*>(w)) return plot->contentsRect();
    return w->rect();
}

DrawSurface* drawSurfaceOf(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    if (!r || !r->widget) return nullptr;
    if (!r->surface) {
        QRect client = clientRectOf(hWnd);
        auto s = std::make_unique<DrawSurface>();
        // A QImage with a zero side is null and cannot be painted on, so a 0 by 40 client area
        // gets a 1 by 40 image.
        s->image = QImage(client.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        s->image.fill(r->control ? QColor(Qt::white)
                                 : r->widget->palette().color(QPalette::Window));
        // The plot is shown anew only where its pixels differ from those shown (shown_pixels.h).
        s->present = [hWnd, shown = ShownPixels{}]() mutable {
            // The callback holds the handle, not the record, so a call after the window is
            // destroyed does nothing.
            if (WindowRecord* rec = recordOf(hWnd)) {
                if (auto* shows = dynamic_cast<SurfaceWidget*>(rec->widget.data())) {
                    if (rec->surface && dynamic_cast<PlotArea*>(rec->widget.data())) {
                        shown.narrow(*rec->surface);
                    }
                    shows->surfacePresented();
                } else if (rec->widget) {
                    rec->widget->update();
                }
            }
        };
        r->surface = std::move(s);
    }
    return r->surface.get();
}

}  // namespace quorvel::internal

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace quorvel::internal;
    Table& t = table();
    // Held until the event is queued, so the dispatcher cannot be destroyed between the check and
    // postEvent.
    std::lock_guard lock(t.windows.mutex());
    if (!t.dispatcher || !t.windows.find(hWnd)) return FALSE;
#ifdef QUORVEL_PROBE
    quorvel::probe::posted(message);
#endif
    QCoreApplication::postEvent(
        t.dispatcher, new PostedMessage(postedMessageType(), hWnd, message, wParam, lParam));
    // TRUE means queued, not handled; Qt owns the event from here.
    return TRUE;
}
