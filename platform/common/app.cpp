// CWinApp as every backend has it: the one application object, its name, the help command's file
// and context. What starts the program and asks the toolkit is the backend's (app.cpp).
#include "platform/app.h"

#include "platform/common/backend.h"
#include "platform/dialog.h"
#include "platform/icon.h"
#include "platform/message_box.h"

namespace {

CWinApp*& theApp() {
    static CWinApp* app = nullptr;
    return app;
}

quorvel::HelpEngine& helpEngine() {
    static quorvel::HelpEngine engine;
    return engine;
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
    return m_explicitName.empty() ? quorvel::internal::moduleName() : m_explicitName;
}

// As the framework does it: the name is kept for the profile functions, which the program never
// calls, so nothing is read from or written to the registry.
void CWinApp::SetRegistryKey(const std::string& key) { m_registryKey = key; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconResource(nIDResource); }

void CWinApp::OnHelp() {
    const CDialog* dialog = quorvel::internal::dialogWithFocus();
    const DWORD context = 0x20000 + (dialog ? dialog->TemplateId() : 0);
    const std::string file = AppName() + ".HLP";
    const bool started = helpEngine() ? helpEngine()(file, context)
                                      : quorvel::internal::startSystemHelp(dialog, file, context);
    if (!started) AfxMessageBox("Failed to launch help.");
}

CWinApp* AfxGetApp() { return theApp(); }

std::string AfxGetAppName() {
    return theApp() ? theApp()->AppName() : quorvel::internal::moduleName();
}

void quorvel::setHelpEngine(HelpEngine engine) { helpEngine() = std::move(engine); }

void AfxEnableControlContainer() {}
