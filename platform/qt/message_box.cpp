/*
 * Shows a CP932 message in an application-modal Qt box with a single OK button and returns once it
 * is closed.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "platform/common/backend.h"
#include "platform/qt/qt_text.h"

void quorvel::internal::showMessageBox(const std::string& text, const std::string& caption,
                                       UINT type) {
    // QWidgets need a QApplication; without one the message is dropped silently.
    if (!qApp) return;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Only the icon bits count: a type of 0x24 masks to 0x20, the question icon, and its low bits
    // do not change the buttons.
    switch (type & 0x000000F0) {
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
    // With neither a modal widget nor an active window the owner stays null and the box has no
    // parent.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(icon, qtFromCp932(caption), qtFromCp932(text), QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // Closed for the program's end as by its only button.
    quorvel::internal::enterModalLoop(&box, nullptr, [&box] {
        if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
            ok->click();
        } else {
            box.done(QMessageBox::Ok);
        }
    });
    // exec() runs a nested loop: timers and posted messages of every window go on.
    box.exec();
    // The callback holds the local box by reference, so this comes before the box is destroyed on
    // return.
    quorvel::internal::leaveModalLoop(&box);
}
