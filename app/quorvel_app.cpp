#include "app/quorvel_app.h"

#include "engine/quorvel_dlg.h"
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
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    // No message loop of our own: the program ends with the dialog.
    return FALSE;
}
