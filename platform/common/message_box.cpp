// AfxMessageBox as every backend has it: the framework's icon rule, the application's name as
// caption, the test hook. The box itself is the backend's (message_box.cpp).
#include "platform/message_box.h"

#include "platform/app.h"
#include "platform/common/backend.h"

namespace {
quorvel::MessageBoxHandler& handler() {
    static quorvel::MessageBoxHandler h;
    return h;
}
quorvel::MessageBoxWatcher& watcher() {
    static quorvel::MessageBoxWatcher w;
    return w;
}
constexpr UINT kIconMask = 0x000000F0;
}  // namespace

void quorvel::setMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }
void quorvel::setMessageBoxWatcher(MessageBoxWatcher w) { watcher() = std::move(w); }

int AfxMessageBox(const std::string& text, UINT nType) {
    // The framework gives a plain OK box the exclamation icon.
    if ((nType & kIconMask) == 0) nType |= MB_ICONEXCLAMATION;
    const quorvel::MessageBoxRecord record{text, AfxGetAppName(), nType};
    if (watcher()) watcher()(record);
    if (handler()) return handler()(record);
    quorvel::internal::showMessageBox(record.text, record.caption, record.type);
    return IDOK;
}
