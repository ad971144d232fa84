// The Qt steps of waiting with the window alive (common/message_wait.cpp holds the wait).
#include <QCoreApplication>
#include <QThread>

#include "platform/common/backend.h"

bool quorvel::internal::onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool quorvel::internal::runPendingMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !QCoreApplication::closingDown();
}
