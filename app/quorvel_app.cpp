#include "app/quorvel_app.h"

#include "engine/quorvel_dlg.h"
#include "platform/app.h"
#include "platform/text_codec.h"

BEGIN_MESSAGE_MAP(CQuorvelApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CQuorvelApp::CQuorvelApp() = default;

BOOL CQuorvelApp::InitInstance() {
    // The settings dialog's slider needs the common controls.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(J("アプリケーション ウィザードで生成されたローカル アプリケーション"));

    {
        CQuorvelDlg dlg;
        m_pMainWnd = &dlg;
        // The system's request to end is taken as the 終了 button, behind what is queued already
        // (a capture due is written first).
        quorvel::setEndRequestHandler([&dlg] {
            if (dlg.GetSafeHwnd() != kNoWindow) dlg.PostMessage(quorvel::kEndRequestMessage);
        });
        dlg.DoModal();
        quorvel::setEndRequestHandler(nullptr);
        m_pMainWnd = nullptr;
    }
    // No message loop of our own: the program ends with the dialog.
    return FALSE;
}
