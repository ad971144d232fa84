// The toolkit asks for a widget's interface as soon as anything about it changes, even while the
// widget is still being constructed; an interface made then is the toolkit's generic one and is
// kept. So the interfaces here are made again once a dialog's controls stand (renew).
#include "platform/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRegularExpression>
#include <map>

#include "platform/qt/log_view.h"
#include "platform/qt/widgets.h"
#include "platform/qt/window_table.h"

namespace quorvel::internal {

namespace {

// Names of dynamic properties that annotateControls sets on the toolkit's own widgets, which have
// no field for them. kindOf and staticTextChanged read the live mark back.
constexpr const char* kLive = "quorvelLive";
// The property holds the unexpanded pattern, so that describe can build the description again
// whenever a quoted label changes.
constexpr const char* kDescription = "quorvelDescription";  // with "{N}" for control N's text

// What tells our interfaces from the toolkit's.
struct Ours {
    // The virtual destructor makes the type polymorphic, which lets renew reach it by dynamic_cast
    // from a plain QAccessibleInterface pointer.
    virtual ~Ours() = default;
};

// A top-level window: a dialog, modal when it runs over an owner; disabled while a dialog runs
// over it (its input blocked, though the toolkit's widget stays enabled so that it keeps
// painting and ticking).
class WindowAccessible : public QAccessibleWidget, public Ours {
public:
    explicit WindowAccessible(TopLevelWindow* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    // Starts from the toolkit's state and corrects it from the window's record on each call, so
    // nothing is cached here that could go stale. A window without a record keeps the toolkit's
    // enabled state.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* w = static_cast<const TopLevelWindow*>(widget());
        s.modal = w->runsOverOwner;
        if (const WindowRecord* r = recordOf(handleOfWidget(w)); r && !r->enabled) {
            s.disabled = true;
            // Cleared together with the disabled bit; windowEnabledChanged announces the same two
            // bits.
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
        // A name set from a template note wins; only without one does the label's current text
        // serve as the name, so it follows each change by itself.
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

// A multi-line edit: its text with line breaks (a CR LF one), offsets in characters as shown.
// Lines are looked up in the view's index, so that a screen reader reading a long log line by
// line converts the lines it reads, not the log.
class EditAccessible : public QAccessibleWidget, public QAccessibleTextInterface, public Ours {
public:
    explicit EditAccessible(LogView* e) : QAccessibleWidget(e, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast moves the pointer to the text interface's part of the object. With several
        // bases, a bare `this` turned into void* would point at the wrong part.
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
        // The value is the whole text, converted on each request; the line methods below avoid
        // that cost.
        if (t == QAccessible::Value) return edit()->shownText(0, content().size());
        return QAccessibleWidget::text(t);
    }

    // ---- QAccessibleTextInterface ----
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        // There is at most one selection, index 0; another index, or no selection, reports 0 and
        // 0. The view counts in bytes, so both ends pass through charOf on the way out.
        const bool has = selectionIndex == 0 && edit()->hasSelection();
        *startOffset = has ? charOf(edit()->selectionStart()) : 0;
        *endOffset = has ? charOf(edit()->selectionEnd()) : 0;
    }
    int selectionCount() const override { return edit()->hasSelection() ? 1 : 0; }
    // With a single selection to hold, adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    // Collapses the selection onto the caret, so the caret stays where it is.
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) edit()->select(edit()->caret(), edit()->caret());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) edit()->select(byteOf(startOffset), byteOf(endOffset));
    }
    int cursorPosition() const override { return charOf(edit()->caret()); }
    void setCursorPosition(int position) override {
        edit()->select(byteOf(position), byteOf(position));
    }
    QString text(int startOffset, int endOffset) const override {
        return edit()->shownText(byteOf(startOffset), byteOf(endOffset));
    }
    int characterCount() const override { return static_cast<int>(content().charCount()); }
    QRect characterRect(int offset) const override {
        // The caret's rectangle gives the character's left edge, top and height; only the width
        // has to be measured.
        const std::size_t at = byteOf(offset);
        QRect r = edit()->caretRect(at);
        const QString ch = edit()->shownText(at, content().nextChar(at));
        // At least 1 wide, since a character with no advance would otherwise give an empty
        // rectangle.
        r.setWidth(std::max(1, edit()->fontMetrics().horizontalAdvance(ch)));
        // The view works in viewport coordinates and the toolkit expects screen coordinates;
        // offsetAtPoint makes the opposite conversion.
        return r.translated(edit()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = edit()->viewport()->mapFromGlobal(point);
        // A point outside the visible part of the text has no offset, which the toolkit expects as
        // -1.
        if (!edit()->viewport()->rect().contains(local)) return -1;
        return charOf(edit()->byteAt(local));
    }
    void scrollToSubstring(int startIndex, int) override {
        edit()->ensureVisible(byteOf(startIndex));
    }
    // An offset equal to the character count is accepted, as the caret can stand behind the last
    // character. With 10 characters, offset 10 yields the run 0 to 10, while 11 or -1 yields -1
    // and -1.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // One run: the control shows its whole text in one font and colour.
        *startOffset = offset < 0 || offset > characterCount() ? -1 : 0;
        *endOffset = *startOffset < 0 ? -1 : characterCount();
        return {};
    }
    // Lines (and paragraphs, which are lines here: nothing wraps) from the index; other units
    // as the toolkit finds them.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        if (!isLine(type)) {
            return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
        }
        return lineAround(lineAt(offset), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        if (!isLine(type)) {
            return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
        }
        const long long line = static_cast<long long>(lineAt(offset)) - 1;
        if (line < 0) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return lineAround(static_cast<std::size_t>(line), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        if (!isLine(type)) {
            return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
        }
        const std::size_t line = lineAt(offset) + 1;
        // The last line has none after it: both offsets become -1 and the text is empty, as for
        // the line before the first.
        if (line >= content().lineCount()) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return lineAround(line, startOffset, endOffset);
    }

private:
    LogView* edit() const { return static_cast<LogView*>(widget()); }
    const LogText& content() const { return edit()->content(); }
    static bool isLine(QAccessible::TextBoundaryType type) {
        return type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
    }
    // Offsets from the toolkit count characters, while the view and its index count bytes. A
    // negative offset is taken as 0; cast directly, -1 would become an enormous position.
    std::size_t byteOf(int offset) const {
        return content().byteOf(static_cast<std::size_t>(std::max(0, offset)));
    }
    int charOf(std::size_t at) const { return static_cast<int>(content().charOf(at)); }
    std::size_t lineAt(int offset) const { return content().lineOf(byteOf(offset)); }
    // The line with its line break.
    QString lineAround(std::size_t line, int* startOffset, int* endOffset) const {
        // The end is the start of the following line, so the break belongs to the line it ends.
        // For "ab", CR LF, "cd", the first line runs from 0 to 3, the CR LF counting as one
        // character, and the second starts at 3.
        const std::size_t from = content().lineStart(line);
        const std::size_t to = content().lineStart(line + 1);
        *startOffset = charOf(from);
        *endOffset = charOf(to);
        return edit()->shownText(from, to);
    }
};

// Toolkit stands for everything left to the toolkit's own interface.
enum class Kind { Toolkit, Window, Plot, Live, Edit };

// Sorts an object by its class and, for a label, by its live mark at this moment. A label asked
// about before annotateControls has marked it therefore counts as Toolkit, which is why renew must
// run after the marks are set.
Kind kindOf(QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w == nullptr) return Kind::Toolkit;
    if (dynamic_cast<TopLevelWindow*>(w)) return Kind::Window;
    if (dynamic_cast<PlotArea*>(w)) return Kind::Plot;
    if (auto* label = qobject_cast<QLabel*>(w); label && label->property(kLive).toBool()) {
        return Kind::Live;
    }
    if (dynamic_cast<LogView*>(w)) return Kind::Edit;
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
            return new EditAccessible(static_cast<LogView*>(object));
        case Kind::Toolkit:
            break;
    }
    // A null result tells the toolkit to look for an interface elsewhere, ending at its own.
    return nullptr;
}

// The toolkit's interface made before the widget stood is let go, so that the next request
// makes ours.
void renew(QWidget* w) {
    // The query returns the interface already kept for the widget, or makes and keeps one through
    // the factory. One that is ours stays, and a widget of kind Toolkit keeps its own, since a new
    // request would only make the same again.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    if (i != nullptr && dynamic_cast<Ours*>(i) == nullptr && kindOf(w) != Kind::Toolkit) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
    }
}

// Replaces each "{N}" with the present text of label N in the same dialog, found through the
// parent's table of children. If label 12 shows "40", "Level {12} now" becomes "Level 40 now". A
// number that names no control, or one that isn't a label, leaves nothing in its place.
QString expandDescription(const QWidget* w, const QString& pattern) {
    const WindowRecord* r = recordOf(handleOfWidget(w));
    const WindowLinks* dialog = r ? linksOf(r->parent) : nullptr;
    static const QRegularExpression field(QStringLiteral("\\{(-?\\d+)\\}"));
    QString out;
    qsizetype at = 0;
    for (auto it = field.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the plain text between the previous field and this one; the tail behind the last
        // field is added at the return.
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

// A widget without a pattern keeps whatever description it has.
void describe(QWidget* w) {
    const QVariant pattern = w->property(kDescription);
    if (pattern.isValid()) w->setAccessibleDescription(expandDescription(w, pattern.toString()));
}

}  // namespace

void installAccessibility() {
    // The initialiser of a local static runs once, so repeated calls from annotateControls don't
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

// Works in two passes: the notes first set captions, names, patterns and live marks, then each
// control is described and renewed. The controls must already be in the window table, because the
// descriptions look up labels there.
void annotateControls(const DialogTemplate& t,
                      const std::vector<std::pair<const ControlTemplate*, QWidget*>>& controls) {
    installAccessibility();
    std::map<int, QWidget*> byId;
    // If two controls share an id, emplace keeps the first in template order, and the note goes to
    // that one.
    for (const auto& [ct, w] : controls) byId.emplace(ct->id, w);
    for (const AccessibleNote& note : t.accessibility) {
        const auto found = byId.find(note.id);
        if (found == byId.end()) continue;
        QWidget* w = found->second;
        if (!note.labelledBy.empty()) {
            for (const auto& [ct, other] : controls) {
                auto* caption = qobject_cast<QLabel*>(other);
                // The caption is matched by its exact text in the template, not by what the label
                // shows now; the first match is taken.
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
    // Runs after all notes, because kindOf needs the live mark to choose the notification
    // interface. Controls without a note pass through too, so that edits and plots get their
    // interfaces.
    for (const auto& [ct, w] : controls) {
        describe(w);
        renew(w);
    }
    // The dialog window isn't in the list of controls, so it is reached through the first of them.
    if (!controls.empty()) renew(controls.front().second->window());
}

void staticTextChanged(QLabel* label) {
    // Only the descriptions that show this label's text are made again.
    const WindowRecord* r = recordOf(handleOfWidget(label));
    // The braces are part of the search text, so a change of control 1 matches "{1}" but not
    // "{12}".
    const QString field = r != nullptr ? QStringLiteral("{%1}").arg(r->ctrlId) : QString();
    if (QWidget* parent = label->parentWidget(); parent && !field.isEmpty()) {
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w) continue;
            const QVariant pattern = w->property(kDescription);
            if (pattern.isValid() && pattern.toString().contains(field)) describe(w);
        }
    }
    // The event is built only while an assistive client is active. An emptied text announces
    // nothing.
    if (label->property(kLive).toBool() && !label->text().isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent shown(label, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

// The bits set here say which states changed, not their new values, so they are the same for
// enabling and disabling. The new values come from WindowAccessible::state, so the window's record
// must be updated before this call.
void windowEnabledChanged(QWidget* window) {
    QAccessible::State changed;
    changed.disabled = true;
    changed.focusable = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace quorvel::internal
