#include "platform/app.h"

#include <signal.h>

#include <QApplication>
#include <filesystem>
#include <system_error>

#include "platform/dialog.h"
#include "platform/icon.h"
#include "platform/internal/dialog_font.h"
#include "platform/internal/window_table.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace {

CWinApp*& theApp() {
    static CWinApp* app = nullptr;
    return app;
}

quorvel::HelpEngine& helpEngine() {
    static quorvel::HelpEngine engine;
    return engine;
}

// The executable's file name without its extension, as the window system names a module. A
// framework message box may come before the toolkit's application object exists; the process's
// own link to its executable names it then.
std::string executableName() {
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
const CDialog* dialogWithFocus() {
    using namespace quorvel::internal;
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

}  // namespace

// The application's table is empty: a program adds ON_COMMAND(ID_HELP, &CWinApp::OnHelp).
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* lpszAppName) {
    if (lpszAppName) m_explicitName = lpszAppName;
    // The first object made is the application; later ones (tests) only carry a name.
    if (!theApp()) theApp() = this;
}

CWinApp::~CWinApp() {
    if (theApp() == this) theApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

std::string CWinApp::AppName() const {
    return m_explicitName.empty() ? executableName() : m_explicitName;
}

void CWinApp::SetRegistryKey(const std::string& key) { m_registryKey = key; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconResource(nIDResource); }

void CWinApp::OnHelp() {
    const CDialog* dialog = qApp ? dialogWithFocus() : nullptr;
    const DWORD context = 0x20000 + (dialog ? dialog->TemplateId() : 0);
    const std::string file = AppName() + ".HLP";
    if (!helpEngine() || !helpEngine()(file, context)) AfxMessageBox("Failed to launch help.");
}

CWinApp* AfxGetApp() { return theApp(); }

std::string AfxGetAppName() { return theApp() ? theApp()->AppName() : executableName(); }

void quorvel::setHelpEngine(HelpEngine engine) { helpEngine() = std::move(engine); }

void quorvel::ignoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int AfxWinMain(int argc, char** argv) {
    // First, before anything can write (the dispositions hold for every thread).
    quorvel::ignoreWriteSignals();
    // The plot is repainted every tick; through X shared memory each repaint first waits for a
    // round trip to the server, which costs more than sending the plot's pixels (see
    // docs/performance.md). An operator's own setting is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    // The program ends when InitInstance returns, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    quorvel::internal::installFontSubstitutions();
    QApplication::setFont(quorvel::internal::dialogFont("MS UI Gothic", 9));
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

void AfxEnableControlContainer() {}
