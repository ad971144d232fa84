#include "platform/app.h"

#include "platform/dialog.h"
#include "platform/icon.h"
#include "platform/message_box.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

namespace win32 = quorvel::win32;

namespace {

CWinApp*& theApp() {
    static CWinApp* app = nullptr;
    return app;
}

quorvel::HelpEngine& helpEngine() {
    static quorvel::HelpEngine engine;
    return engine;
}

// The module's file name without folder and extension, as the window system names a module.
std::string executableName() {
    std::wstring name = win32::modulePath();
    if (auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
    if (auto dot = name.rfind(L'.'); dot != std::wstring::npos && dot > 0) name.erase(dot);
    if (name.empty()) name = L"app";
    return win32::bytesFrom(win32::kCodePage932, name);
}

// The folder of the running program, with its separator.
std::wstring programFolder() {
    std::wstring path = win32::modulePath();
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The dialog of ours that holds the focus, else the active one.
const CDialog* dialogWithFocus() {
    win32::NativeWindow w = win32::focus();
    if (!w) w = win32::activeWindow();
    const HWND h = quorvel::internal::handleOfNative(w) != kNoWindow
                       ? static_cast<HWND>(win32::handleOfRoot(w))
                       : kNoWindow;
    CWnd* wnd = CWnd::FromHandle(h);
    return wnd && wnd->IsKindOf(&CDialog::classCDialog) ? static_cast<const CDialog*>(wnd)
                                                        : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* lpszAppName) {
    if (lpszAppName) m_explicitName = lpszAppName;
    if (!theApp()) theApp() = this;
}

CWinApp::~CWinApp() {
    if (theApp() == this) theApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

std::string CWinApp::AppName() const {
    return m_explicitName.empty() ? executableName() : m_explicitName;
}

// As the framework does it: the name is kept for the profile functions, which the program never
// calls, so nothing is read from or written to the registry.
void CWinApp::SetRegistryKey(const std::string& key) { m_registryKey = key; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconResource(nIDResource); }

void CWinApp::OnHelp() {
    const CDialog* dialog = dialogWithFocus();
    const DWORD context = 0x20000 + (dialog ? dialog->TemplateId() : 0);
    const std::string file = AppName() + ".HLP";
    bool started = false;
    if (helpEngine()) {
        started = helpEngine()(file, context);
    } else {
        const std::wstring path = programFolder() + win32::wideFrom(win32::kCodePage932, file);
        started = win32::winHelp(dialog ? quorvel::internal::nativeOf(dialog->m_hWnd) : nullptr,
                                 path, context);
    }
    if (!started) AfxMessageBox("Failed to launch help.");
}

CWinApp* AfxGetApp() { return theApp(); }

std::string AfxGetAppName() { return theApp() ? theApp()->AppName() : executableName(); }

void quorvel::setHelpEngine(HelpEngine engine) { helpEngine() = std::move(engine); }

int AfxWinMain(int, char**) {
    CWinApp* winApp = AfxGetApp();
    if (!winApp) return 1;
    winApp->InitInstance();
    return 0;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    if (!picce) return FALSE;
    return win32::initCommonControls(picce->dwSize, picce->dwICC) ? TRUE : FALSE;
}

void AfxEnableControlContainer() {}

// The window system raises no signal for a failed write: a broken pipe or a full disk is an error
// code like any other.
void quorvel::ignoreWriteSignals() {}
