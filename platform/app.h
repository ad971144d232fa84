// The application object, start-up and the help command.
#pragma once

#include <functional>
#include <string>

#include "platform/wnd.h"

class CWinApp : public CCmdTarget {
public:
    // The one application object; its name is the executable's file name without extension
    // unless one is given.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();

    CWnd* m_pMainWnd = nullptr;
    std::string AppName() const;  // CP932

    // Keeps the key name; nothing is stored under it.
    void SetRegistryKey(const std::string& key);
    const std::string& RegistryKey() const { return m_registryKey; }

    HICON LoadIcon(UINT nIDResource) const;

    // The help command (ID_HELP): asks the help engine for "<app name>.HLP" at context
    // 0x20000 + the template number of the dialog that holds the focus.
    void OnHelp();

    DECLARE_MESSAGE_MAP()

private:
    std::string m_explicitName;
    std::string m_registryKey;
};

CWinApp* AfxGetApp();
// The name used as the caption of framework message boxes: the application's, or the
// executable's without an application object.
std::string AfxGetAppName();

// Runs the program: makes the toolkit application, then the application object's InitInstance.
int AfxWinMain(int argc, char** argv);

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
// Accepts a record of size 8 with known class bits; anything else: FALSE.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
void AfxEnableControlContainer();

namespace quorvel {
// The help engine: given the help file and context, returns whether it could start. None is on
// this machine by default, so F1 shows "Failed to launch help.".
using HelpEngine = std::function<bool(const std::string& helpFile, DWORD context)>;
void setHelpEngine(HelpEngine engine);

// Makes a write to a pipe whose reader has gone (SIGPIPE) or past the file-size limit (SIGXFSZ)
// fail with EPIPE or EFBIG instead of ending the process, so that a failed write is reported like
// any other. AfxWinMain calls it first.
void ignoreWriteSignals();

// The request to end the program that the system sends (SIGTERM, SIGINT, SIGHUP, SIGQUIT here):
// `handler` runs on the window thread, from the event loop (never inside the signal's handler),
// once per request. Null: the request is taken and nothing is done. AfxWinMain installs the
// signals' handling before InitInstance; until a handler is set, a request waits for one.
void setEndRequestHandler(std::function<void()> handler);
}  // namespace quorvel
