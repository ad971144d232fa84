#include "platform/app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/common/backend.h"
#include "platform/dialog.h"
#include "platform/environment.h"
#include "platform/qt/dialog_font.h"
#include "platform/standard_error.h"
#include "platform/qt/window_table.h"
#include "platform/text_codec.h"
#include "probe/probe.h"

using namespace quorvel::internal;

// The executable's file name without its extension, as the window system names a module. A
// framework message box may come before the toolkit's application object exists; the process's
// own link to its executable names it then.
std::string quorvel::computerName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string quorvel::internal::moduleName() {
    std::filesystem::path path;
    if (QCoreApplication::instance()) {
        path = QCoreApplication::applicationFilePath().toStdString();
    } else {
        std::error_code error;
        path = std::filesystem::read_symlink("/proc/self/exe", error);
    }
    std::string name = path.filename().string();
    if (name.empty()) name = "app";
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return quorvel::cp932FromUtf8(name);
}

// The dialog that holds the focus, else the dialog on top of the modal stack.
const CDialog* quorvel::internal::dialogWithFocus() {
    if (!qApp) return nullptr;
    QWidget* w = QApplication::focusWidget();
    if (!w) w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    HWND h = handleOfWidget(w);
    while (WindowRecord* r = recordOf(h)) {
        if (r->parent == kNoWindow) break;
        h = r->parent;
    }
    CWnd* wnd = CWnd::FromHandle(h);
    return wnd && wnd->IsKindOf(&CDialog::classCDialog) ? static_cast<const CDialog*>(wnd)
                                                        : nullptr;
}

// No help engine of the window system here.
bool quorvel::internal::startSystemHelp(const CDialog*, const std::string&, DWORD) { return false; }

void quorvel::ignoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

#ifdef QUORVEL_PROBE
// Times every event the window thread delivers (probe/probe.h).
class ProbedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        const quorvel::probe::EventScope scope(fallbackName(event->type()));
        return QApplication::notify(receiver, event);
    }

private:
    static const char* fallbackName(QEvent::Type type) {
        switch (type) {
            case QEvent::UpdateRequest:
            case QEvent::UpdateLater:
            case QEvent::Paint:
            case QEvent::Expose:
                return "paint";
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                return "input";
            default:
                return "other";
        }
    }
};
using Application = ProbedApplication;
#else
using Application = QApplication;
#endif

// The toolkit's own warnings go through the writer thread too: written directly they would hold
// the window thread as long as a reader of standard error does not read.
void toStandardError(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    quorvel::writeStandardErrorLine(qFormatLogMessage(type, context, message).toStdString());
    if (type == QtFatalMsg) quorvel::flushStandardError(std::chrono::milliseconds(250));
}

// How often an end request looks again whether the modal window it closed has gone, and how long
// it waits for that at most.
constexpr std::chrono::milliseconds kModalCloseStep{5};
constexpr std::chrono::milliseconds kModalCloseBound{1500};

// The signals' handler writes one byte into this pipe; the event loop reads it (the self-pipe).
int g_endPipe[2] = {-1, -1};
std::function<void()> g_endHandler;
int g_pendingEnds = 0;  // requests read before a handler was set

extern "C" void onEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Nonblocking: a full pipe already holds a request, which is enough.
    (void)!::write(g_endPipe[1], &byte, 1);
    errno = saved;
}

// Window thread: the requests that arrived, each handed to the handler.
void takeEndRequests() {
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(g_endPipe[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        g_pendingEnds += static_cast<int>(n);
    }
    while (g_pendingEnds > 0 && g_endHandler) {
        // A modal window open over the main window is closed first, as its cancel would; the
        // request is taken again once its loop has returned. Should one not go within the
        // bound, the request is handed on all the same.
        using Clock = std::chrono::steady_clock;
        static Clock::time_point closingSince{};
        if (closingSince == Clock::time_point{}) closingSince = Clock::now();
        if (Clock::now() - closingSince < kModalCloseBound &&
            quorvel::internal::cancelInnermostModalLoop()) {
            QTimer::singleShot(kModalCloseStep, qApp, [] { takeEndRequests(); });
            return;
        }
        closingSince = Clock::time_point{};
        --g_pendingEnds;
        const std::function<void()> handler = g_endHandler;
        handler();
    }
}

void installEndSignals() {
    if (g_endPipe[0] >= 0) return;
    if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { takeEndRequests(); });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

}  // namespace

void quorvel::setEndRequestHandler(std::function<void()> handler) {
    g_endHandler = std::move(handler);
    if (g_endHandler && g_pendingEnds > 0 && g_endPipe[0] >= 0) takeEndRequests();
}

int AfxWinMain(int argc, char** argv) {
    // First, before anything can write (the dispositions hold for every thread).
    quorvel::ignoreWriteSignals();
    qInstallMessageHandler(toStandardError);
    // Without X shared memory: a repaint through it first waits for a round trip to the server
    // when it meets the part the previous one sent. The plot's band no longer goes through the
    // toolkit's flush (widgets.cpp), and with shared memory allowed the share in free run and the
    // refresh after a capture came out alike (bench/variants.md), so the setting stays. An
    // operator's own setting is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    Application app(argc, argv);
    // The program ends when InitInstance returns, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    quorvel::internal::installFontSubstitutions();
    QApplication::setFont(quorvel::internal::dialogFont("MS UI Gothic", 9));
    // From here an end request from the system waits for the event loop.
    installEndSignals();
    CWinApp* winApp = AfxGetApp();
    if (!winApp) return 1;
    winApp->InitInstance();
    return 0;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    // The control classes the window system knows: ICC_LISTVIEW_CLASSES .. ICC_LINK_CLASS.
    constexpr DWORD kKnownClasses = 0x0000FFFF;
    if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    if (picce->dwICC & ~kKnownClasses) return FALSE;
    return TRUE;
}
