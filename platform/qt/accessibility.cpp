// The toolkit asks for a widget's interface as soon as anything about it changes, even while the
// widget is still being constructed; an interface made then is the toolkit's generic one and is
// kept. So the interfaces here are made again once a dialog's controls stand (renew).
#include "platform/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <map>

#include "platform/qt/widgets.h"
#include "platform/qt/window_table.h"

namespace quorvel::internal {

namespace {

constexpr const char* kLive = "quorvelLive";
constexpr const char* kDescription = "quorvelDescription";  // with "{N}" for control N's text

// What tells our interfaces from the toolkit's.
struct Ours {
    virtual ~Ours() = default;
};

// A top-level window: a dialog, modal when it runs over an owner; disabled while a dialog runs
// over it (its input blocked, though the toolkit's widget stays enabled so that it keeps
// painting and ticking).
class WindowAccessible : public QAccessibleWidget, public Ours {
public:
    explicit WindowAccessible(TopLevelWindow* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* w = static_cast<const TopLevelWindow*>(widget());
        s.modal = w->runsOverOwner;
        if (const WindowRecord* r = recordOf(handleOfWidget(w)); r && !r->enabled) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }
};

class PlotAccessible : public QAccessibleWidget, public Ours {
public:
    explicit PlotAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
};

// A live static text: a notification, named by its text, shown again whenever the text changes,
// which is what a screen reader announces without the user moving to it.
class LiveAccessible : public QAccessibleWidget, public Ours {
public:
    explicit LiveAccessible(QLabel* l) : QAccessibleWidget(l, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// A multi-line edit. Its document keeps lines apart by line separators within a paragraph (to
// save memory, wnd.cpp); the text read through here has line breaks instead. Each separator is
// one character, as a line break is, so offsets are the document's own.
class EditAccessible : public QAccessibleWidget, public QAccessibleTextInterface, public Ours {
public:
    explicit EditAccessible(QPlainTextEdit* e) : QAccessibleWidget(e, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        s.readOnly = edit()->isReadOnly();
        s.editable = !edit()->isReadOnly();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return edit()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    // ---- QAccessibleTextInterface ----
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        const QTextCursor c = edit()->textCursor();
        const bool has = selectionIndex == 0 && c.hasSelection();
        *startOffset = has ? c.selectionStart() : 0;
        *endOffset = has ? c.selectionEnd() : 0;
    }
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex != 0) return;
        QTextCursor c = edit()->textCursor();
        c.clearSelection();
        edit()->setTextCursor(c);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) return;
        QTextCursor c(edit()->document());
        c.setPosition(clamped(startOffset));
        c.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        edit()->setTextCursor(c);
    }
    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor c(edit()->document());
        c.setPosition(clamped(position));
        edit()->setTextCursor(c);
    }
    QString text(int startOffset, int endOffset) const override {
        QTextCursor c(edit()->document());
        c.setPosition(clamped(startOffset));
        c.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        return accessibleEditText(c.selectedText());
    }
    int characterCount() const override {
        return std::max(0, edit()->document()->characterCount() - 1);
    }
    QRect characterRect(int offset) const override {
        QTextCursor c(edit()->document());
        c.setPosition(clamped(offset));
        QRect r = edit()->cursorRect(c);
        const QString ch = text(c.position(), clamped(c.position() + 1));
        r.setWidth(std::max(1, edit()->fontMetrics().horizontalAdvance(ch)));
        return r.translated(edit()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = edit()->viewport()->mapFromGlobal(point);
        if (!edit()->viewport()->rect().contains(local)) return -1;
        return edit()->cursorForPosition(local).position();
    }
    void scrollToSubstring(int startIndex, int) override {
        QTextCursor c(edit()->document());
        c.setPosition(clamped(startIndex));
        const QRect r = edit()->cursorRect(c);
        if (!edit()->viewport()->rect().contains(r.topLeft())) {
            edit()->setTextCursor(c);
            edit()->ensureCursorVisible();
        }
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // One run: the control shows its whole text in one font and colour.
        *startOffset = offset < 0 || offset > characterCount() ? -1 : 0;
        *endOffset = *startOffset < 0 ? -1 : characterCount();
        return {};
    }

private:
    QPlainTextEdit* edit() const { return static_cast<QPlainTextEdit*>(widget()); }
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

enum class Kind { Toolkit, Window, Plot, Live, Edit };

Kind kindOf(QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w == nullptr) return Kind::Toolkit;
    if (dynamic_cast<TopLevelWindow*>(w)) return Kind::Window;
    if (dynamic_cast<PlotArea*>(w)) return Kind::Plot;
    if (auto* label = qobject_cast<QLabel*>(w); label && label->property(kLive).toBool()) {
        return Kind::Live;
    }
    if (qobject_cast<QPlainTextEdit*>(w)) return Kind::Edit;
    return Kind::Toolkit;
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    switch (kindOf(object)) {
        case Kind::Window:
            return new WindowAccessible(static_cast<TopLevelWindow*>(object));
        case Kind::Plot:
            return new PlotAccessible(static_cast<QWidget*>(object));
        case Kind::Live:
            return new LiveAccessible(static_cast<QLabel*>(object));
        case Kind::Edit:
            return new EditAccessible(static_cast<QPlainTextEdit*>(object));
        case Kind::Toolkit:
            break;
    }
    return nullptr;
}

// The toolkit's interface made before the widget stood is let go, so that the next request
// makes ours.
void renew(QWidget* w) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    if (i != nullptr && dynamic_cast<Ours*>(i) == nullptr && kindOf(w) != Kind::Toolkit) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
    }
}

bool isOurMultiLineEdit(QObject* object) { return kindOf(object) == Kind::Edit; }

// The text events of a multi-line edit carry the document's separators: they go on with line
// breaks, as its text reads.
QAccessible::UpdateHandler ourHandler = nullptr;
void forward(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(ourHandler);
}
void textEventsWithLineBreaks(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    const bool text = type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
                      type == QAccessible::TextUpdated;
    if (!text || !isOurMultiLineEdit(event->object())) {
        forward(event);
        return;
    }
    if (type == QAccessible::TextInserted) {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent mapped(e->object(), e->changePosition(),
                                          accessibleEditText(e->textInserted()));
        forward(&mapped);
    } else if (type == QAccessible::TextRemoved) {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent mapped(e->object(), e->changePosition(),
                                          accessibleEditText(e->textRemoved()));
        forward(&mapped);
    } else {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent mapped(e->object(), e->changePosition(),
                                          accessibleEditText(e->textRemoved()),
                                          accessibleEditText(e->textInserted()));
        forward(&mapped);
    }
}

QString expandDescription(const QWidget* w, const QString& pattern) {
    const WindowRecord* r = recordOf(handleOfWidget(w));
    const WindowLinks* dialog = r ? linksOf(r->parent) : nullptr;
    static const QRegularExpression field(QStringLiteral("\\{(-?\\d+)\\}"));
    QString out;
    qsizetype at = 0;
    for (auto it = field.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        QString value;
        if (dialog) {
            const auto child = dialog->childById.find(m.captured(1).toInt());
            if (child != dialog->childById.end()) {
                if (const auto* l = qobject_cast<const QLabel*>(widgetOf(child->second))) {
                    value = l->text();
                }
            }
        }
        out += value;
    }
    return out + pattern.mid(at);
}

void describe(QWidget* w) {
    const QVariant pattern = w->property(kDescription);
    if (pattern.isValid()) w->setAccessibleDescription(expandDescription(w, pattern.toString()));
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        ourHandler = textEventsWithLineBreaks;
        QAccessible::installUpdateHandler(ourHandler);
        return true;
    }();
    (void)installed;
}

void annotateControls(const DialogTemplate& t,
                      const std::vector<std::pair<const ControlTemplate*, QWidget*>>& controls) {
    installAccessibility();
    std::map<int, QWidget*> byId;
    for (const auto& [ct, w] : controls) byId.emplace(ct->id, w);
    for (const AccessibleNote& note : t.accessibility) {
        const auto found = byId.find(note.id);
        if (found == byId.end()) continue;
        QWidget* w = found->second;
        if (!note.labelledBy.empty()) {
            for (const auto& [ct, other] : controls) {
                auto* caption = qobject_cast<QLabel*>(other);
                if (caption && ct->kind == ControlKind::Static && ct->text == note.labelledBy) {
                    caption->setBuddy(w);
                    break;
                }
            }
        }
        if (!note.name.empty()) w->setAccessibleName(QString::fromStdString(note.name));
        if (!note.description.empty()) {
            w->setProperty(kDescription, QString::fromStdString(note.description));
        }
        if (note.live) w->setProperty(kLive, true);
    }
    for (const auto& [ct, w] : controls) {
        describe(w);
        renew(w);
    }
    if (!controls.empty()) renew(controls.front().second->window());
}

void staticTextChanged(QLabel* label) {
    // Only the descriptions that show this label's text are made again.
    const WindowRecord* r = recordOf(handleOfWidget(label));
    const QString field = r != nullptr ? QStringLiteral("{%1}").arg(r->ctrlId) : QString();
    if (QWidget* parent = label->parentWidget(); parent && !field.isEmpty()) {
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w) continue;
            const QVariant pattern = w->property(kDescription);
            if (pattern.isValid() && pattern.toString().contains(field)) describe(w);
        }
    }
    if (label->property(kLive).toBool() && !label->text().isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent shown(label, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

void windowEnabledChanged(QWidget* window) {
    QAccessible::State changed;
    changed.disabled = true;
    changed.focusable = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}

QString accessibleEditText(const QString& controlText) {
    QString s = controlText;
    s.replace(QChar::LineSeparator, QChar('\n'));
    s.replace(QChar::ParagraphSeparator, QChar('\n'));
    return s;
}

}  // namespace quorvel::internal
