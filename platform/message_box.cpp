/*
 * Shows a modal message box with an OK button, or passes the request to an installed handler
 * instead. The handler is asked before Qt is touched, so it works without an application object.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/app.h"
#include "platform/internal/qt_text.h"

namespace {
quorvel::MessageBoxHandler& handler() {
    static quorvel::MessageBoxHandler h;
    return h;
}
// The icon is one value within these bits, compared whole after masking: 0x41 gives 0x40, the
// information icon.
constexpr UINT kIconMask = 0x000000F0;
}  // namespace

void quorvel::setMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

int AfxMessageBox(const std::string& text, UINT nType) {
    // The framework gives a plain OK box the exclamation icon.
    if ((nType & kIconMask) == 0) nType |= MB_ICONEXCLAMATION;
    // Built after the default icon is added, so a handler sees the final type.
    const quorvel::MessageBoxRecord record{text, AfxGetAppName(), nType};
    if (handler()) return handler()(record);
    if (!qApp) return IDOK;

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (nType & kIconMask) {
        case MB_ICONSTOP:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONEXCLAMATION:
            icon = QMessageBox::Warning;
            break;
        case 0x20:
            icon = QMessageBox::Question;
            break;
        case 0x40:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    // An open modal dialog is preferred as owner, which keeps the box above it.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(icon, quorvel::internal::qtFromCp932(record.caption),
                    quorvel::internal::qtFromCp932(text), QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // exec() runs a nested loop: timers and posted messages of every window go on.
    box.exec();
    return IDOK;
}
