// The toolkit asks for a widget's interface as soon as anything about it changes, even while the
// widget is still being constructed; an interface made then is the toolkit's generic one and is
// kept. So the interfaces here are made again once a dialog's controls stand (renew).
#include "platform/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <map>

#include "platform/qt/announcement_pacer.h"
#include "platform/qt/log_view.h"
#include "platform/qt/widgets.h"
#include "platform/qt/window_table.h"

namespace quorvel::internal {

namespace {

constexpr const char* kLive = "quorvelLive";
constexpr const char* kDescription = "quorvelDescription";  // with "{N}" for control N's text
constexpr const char* kCaption = "quorvelCaption";          // the caption of a radio button's group
constexpr int kAddedLines = 3;                              // of an edit's addition, said

// The object's first child of type T (our helper objects carry no meta-object of their own).
template <class T>
T* childOf(const QObject* object) {
    for (QObject* child : object->children()) {
        if (auto* t = dynamic_cast<T*>(child)) return t;
    }
    return nullptr;
}

// What a live static text has said, and when it says the next: a child of the label.
class LiveText : public QObject {
public:
    LiveText(QLabel* label, QStringList assertive)
        : QObject(label), label_(label), assertive_(std::move(assertive)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { sayDue(); });
    }
    static LiveText* of(const QObject* label) { return childOf<LiveText>(label); }
    void changed(const QString& text) {
        const auto now = AnnouncementPacer::Clock::now();
        const Urgency urgency = assertive_.contains(text) ? Urgency::Assertive : Urgency::Polite;
        if (pacer_.offer(text.toStdString(), urgency, now)) say(text);
        schedule(now);
    }
    const QString& said() const { return said_; }

private:
    void schedule(AnnouncementPacer::Clock::time_point now) {
        const auto due = pacer_.due();
        if (!due) {
            timer_.stop();
            return;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
        timer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
    }
    void sayDue() {
        const auto now = AnnouncementPacer::Clock::now();
        if (auto text = pacer_.takeDue(now)) say(QString::fromStdString(*text));
        schedule(now);
    }
    // The text is what the notification's description reads from now on; showing it again is
    // what a screen reader announces.
    void say(const QString& text) {
        said_ = text;
        if (!QAccessible::isActive()) return;
        QAccessibleEvent shown(label_, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

    QLabel* label_;
    QStringList assertive_;
    AnnouncementPacer pacer_;
    QTimer timer_;
    QString said_;
};

// What a multi-line edit said of its last addition: a child of the edit, a notification of its
// own to the screen reader.
class AddedText : public QObject {
public:
    explicit AddedText(LogView* edit) : QObject(edit) {}
    static AddedText* of(const QObject* edit) { return childOf<AddedText>(edit); }
    LogView* edit() const { return static_cast<LogView*>(parent()); }
    QString said;
    QString lastAppended;  // since the text was last replaced
};

QObject* addedTextOf(const QObject* edit) { return AddedText::of(edit); }

QObject* addedTextOf(const QObject* edit);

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
    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QObject*> all = shown();
        if (index < 0 || index >= static_cast<int>(all.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(all[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        const std::vector<QObject*> all = shown();
        const auto at = std::find(all.begin(), all.end(), child->object());
        return at == all.end() ? -1 : static_cast<int>(at - all.begin());
    }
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

private:
    // Its controls, but for the group boxes that a panel stands for, then the notifications of
    // the edits' additions.
    std::vector<QObject*> shown() const {
        std::vector<QObject*> all;
        std::vector<QObject*> added;
        std::vector<const QGroupBox*> panelled;
        for (QObject* o : widget()->children()) {
            if (auto* panel = dynamic_cast<GroupPanel*>(o)) panelled.push_back(panel->box());
        }
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow()) continue;
            if (std::find(panelled.begin(), panelled.end(), w) != panelled.end()) continue;
            all.push_back(w);
            if (QObject* a = addedTextOf(w)) added.push_back(a);
        }
        all.insert(all.end(), added.begin(), added.end());
        return all;
    }
};

// A group box's panel: named by the group box's caption, holding the controls inside it.
class GroupAccessible : public QAccessibleWidget, public Ours {
public:
    explicit GroupAccessible(GroupPanel* p) : QAccessibleWidget(p, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<const GroupPanel*>(widget())->box()->title();
        return QAccessibleWidget::text(t);
    }
};

// An automatic radio button, labelled by the caption its group begins with (a caption names one
// control by the toolkit's means, and the group has two).
class RadioAccessible : public QAccessibleWidget, public Ours {
public:
    explicit RadioAccessible(RectRadioButton* b) : QAccessibleWidget(b, QAccessible::RadioButton) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == toggleAction()) {
            button()->click();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto rels = QAccessibleWidget::relations(match);
        if (match & QAccessible::Label) {
            if (auto* caption =
                    qobject_cast<QLabel*>(widget()->property(kCaption).value<QObject*>())) {
                rels.append({QAccessible::queryAccessibleInterface(caption), QAccessible::Label});
            }
        }
        return rels;
    }

private:
    RectRadioButton* button() const { return static_cast<RectRadioButton*>(widget()); }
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
        // What it announced last: a screen reader reads the caption (its label) as the name and
        // this as what the notification says.
        if (t == QAccessible::Description) {
            if (const LiveText* live = LiveText::of(widget())) return live->said();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// An edit's addition, said: a notification of the edit's window, named as the edit and
// described by what it said last (a notification inside the edit would be read with the edit's
// current line before it).
class AddedTextAccessible : public QAccessibleObject, public Ours {
public:
    explicit AddedTextAccessible(AddedText* a) : QAccessibleObject(a) {}
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(added()->edit()->window());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Named as the edit; what it says is its description.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return added()->edit()->accessibleName();
        if (t == QAccessible::Description) return added()->said;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }
    QRect rect() const override {
        const QWidget* e = added()->edit();
        return QRect(e->mapToGlobal(QPoint(0, 0)), e->size());
    }

private:
    AddedText* added() const { return static_cast<AddedText*>(object()); }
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
        const bool has = selectionIndex == 0 && edit()->hasSelection();
        *startOffset = has ? charOf(edit()->selectionStart()) : 0;
        *endOffset = has ? charOf(edit()->selectionEnd()) : 0;
    }
    int selectionCount() const override { return edit()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) edit()->select(edit()->caret(), edit()->caret());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) edit()->select(byteOf(startOffset), byteOf(endOffset));
    }
    // With the whole text selected (as the focus arriving by Tab leaves it), the caret is told at
    // the start, so that a screen reader reads the first line, not the empty one after the last
    // line break.
    int cursorPosition() const override {
        const bool whole =
            edit()->selectionStart() == 0 && edit()->selectionEnd() == content().size();
        return whole ? 0 : charOf(edit()->caret());
    }
    void setCursorPosition(int position) override {
        edit()->select(byteOf(position), byteOf(position));
    }
    QString text(int startOffset, int endOffset) const override {
        return edit()->shownText(byteOf(startOffset), byteOf(endOffset));
    }
    int characterCount() const override { return static_cast<int>(content().charCount()); }
    QRect characterRect(int offset) const override {
        const std::size_t at = byteOf(offset);
        QRect r = edit()->caretRect(at);
        const QString ch = edit()->shownText(at, content().nextChar(at));
        r.setWidth(std::max(1, edit()->fontMetrics().horizontalAdvance(ch)));
        return r.translated(edit()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = edit()->viewport()->mapFromGlobal(point);
        if (!edit()->viewport()->rect().contains(local)) return -1;
        return charOf(edit()->byteAt(local));
    }
    void scrollToSubstring(int startIndex, int) override {
        edit()->ensureVisible(byteOf(startIndex));
    }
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

// A single-line edit, as the toolkit's own but for its text attributes: one run over the whole
// text (the toolkit's runs are empty, and a screen reader that joins runs then drops the last
// character: "AIO00" for AIO000, "1" for 10).
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface,
                           public Ours {
public:
    explicit LineEditAccessible(QLineEdit* e) : QAccessibleWidget(e, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return edit()->text();
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value) {
            edit()->setText(text);
        } else {
            QAccessibleWidget::setText(t, text);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = edit()->isReadOnly();
        s.editable = !edit()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    // ---- QAccessibleTextInterface ----
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        const bool has = selectionIndex == 0 && edit()->hasSelectedText();
        *startOffset = has ? edit()->selectionStart() : 0;
        *endOffset = has ? edit()->selectionEnd() : 0;
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset) return {};
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }
    QRect characterRect(int offset) const override {
        const QString t = edit()->text();
        if (offset < 0 || offset >= t.size()) return {};
        const QFontMetrics m = edit()->fontMetrics();
        const QRect inner = edit()->contentsRect();
        const int x = inner.left() + m.horizontalAdvance(t.left(offset));
        const QRect r(x, inner.top() + (inner.height() - m.height()) / 2,
                      std::max(1, m.horizontalAdvance(t.mid(offset, 1))), m.height());
        return r.translated(edit()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = edit()->mapFromGlobal(point);
        if (!edit()->rect().contains(local)) return -1;
        return edit()->cursorPositionAt(local);
    }
    void scrollToSubstring(int startIndex, int) override { edit()->setCursorPosition(startIndex); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset < 0 || offset > characterCount() ? -1 : 0;
        *endOffset = *startOffset < 0 ? -1 : characterCount();
        return {};
    }

    // ---- QAccessibleEditableTextInterface ----
    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (edit()->isReadOnly()) return;
        QString t = edit()->text();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(t.size()));
        endOffset = std::clamp(endOffset, startOffset, static_cast<int>(t.size()));
        t.replace(startOffset, endOffset - startOffset, text);
        edit()->setText(t);
        edit()->setCursorPosition(startOffset + static_cast<int>(text.size()));
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
};

enum class Kind { Toolkit, Window, Plot, Live, Edit, Added, Group, Radio, Line };

Kind kindOf(QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w == nullptr) return dynamic_cast<AddedText*>(object) ? Kind::Added : Kind::Toolkit;
    if (dynamic_cast<TopLevelWindow*>(w)) return Kind::Window;
    if (dynamic_cast<PlotArea*>(w)) return Kind::Plot;
    if (auto* label = qobject_cast<QLabel*>(w); label && label->property(kLive).toBool()) {
        return Kind::Live;
    }
    if (dynamic_cast<LogView*>(w)) return Kind::Edit;
    if (dynamic_cast<GroupPanel*>(w)) return Kind::Group;
    if (dynamic_cast<RectRadioButton*>(w)) return Kind::Radio;
    if (auto* line = qobject_cast<QLineEdit*>(w); line && line->echoMode() == QLineEdit::Normal) {
        return Kind::Line;
    }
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
        case Kind::Added:
            return new AddedTextAccessible(static_cast<AddedText*>(object));
        case Kind::Group:
            return new GroupAccessible(static_cast<GroupPanel*>(object));
        case Kind::Radio:
            return new RadioAccessible(static_cast<RectRadioButton*>(object));
        case Kind::Line:
            return new LineEditAccessible(static_cast<QLineEdit*>(object));
        case Kind::Toolkit:
            break;
    }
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
                    if (dynamic_cast<RectRadioButton*>(w)) {
                        w->setProperty(kCaption, QVariant::fromValue<QObject*>(caption));
                    } else {
                        caption->setBuddy(w);
                    }
                    break;
                }
            }
        }
        if (!note.name.empty()) w->setAccessibleName(QString::fromStdString(note.name));
        if (!note.description.empty()) {
            w->setProperty(kDescription, QString::fromStdString(note.description));
        }
        if (note.live) w->setProperty(kLive, true);
        if (auto* label = qobject_cast<QLabel*>(w); note.live && label && !LiveText::of(label)) {
            QStringList assertive;
            for (const std::string& text : note.assertive) {
                assertive << QString::fromStdString(text);
            }
            new LiveText(label, assertive);
        }
        if (auto* edit = dynamic_cast<LogView*>(w);
            note.announceAdditions && edit && !AddedText::of(edit)) {
            new AddedText(edit);
        }
    }
    for (const auto& [ct, w] : controls) {
        describe(w);
        renew(w);
        if (auto* panel = dynamic_cast<GroupPanel*>(w->parentWidget())) renew(panel);
    }
    if (!controls.empty()) renew(controls.front().second->window());
}

void staticTextChanged(QLabel* label) {
    // Only the descriptions that show this label's text are made again.
    const WindowRecord* r = recordOf(handleOfWidget(label));
    const QString field = r != nullptr ? QStringLiteral("{%1}").arg(r->ctrlId) : QString();
    if (!field.isEmpty()) {
        for (QWidget* w : label->window()->findChildren<QWidget*>()) {
            const QVariant pattern = w->property(kDescription);
            if (pattern.isValid() && pattern.toString().contains(field)) describe(w);
        }
    }
    if (LiveText* live = LiveText::of(label)) live->changed(label->text());
}

void editTextWritten(LogView* edit, std::size_t from, bool appended) {
    AddedText* added = AddedText::of(edit);
    if (added == nullptr) return;
    const LogText& text = edit->content();
    if (!appended) added->lastAppended.clear();
    if (from >= text.size()) return;
    // The addition's first lines, each without its line break.
    const std::size_t first = text.lineOf(from);
    const std::size_t end = std::min(text.lineCount(), first + kAddedLines);
    QStringList lines;
    for (std::size_t line = first; line < end; ++line) {
        const std::size_t start = line == first ? from : text.lineStart(line);
        QString shown = edit->shownText(start, text.lineStart(line + 1));
        while (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
        if (!shown.isEmpty()) lines << shown;
    }
    const QString say = lines.join(QLatin1Char(' '));
    if (say.isEmpty() || (appended && say == added->lastAppended)) return;
    if (appended) added->lastAppended = say;
    added->said = say;
    if (!QAccessible::isActive()) return;
    QAccessibleEvent shown(added, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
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
