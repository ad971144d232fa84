// Dialogs built from templates and run modally.
#pragma once

#include <memory>

#include "platform/dialog_template.h"
#include "platform/wnd.h"

class CDialog : public CWnd {
public:
    CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    static const CRuntimeClass classCDialog;
    const CRuntimeClass* GetRuntimeClass() const override;

    // Creates the window from the template, sends WM_INITDIALOG (OnInitDialog), shows it and runs
    // a nested loop until EndDialog; then destroys the window. The owner (the parent, else none)
    // is disabled meanwhile, but its timers and posted messages go on. Without an owner the
    // dialog opens centred in the screen's work area; with one, centred over it and inside the
    // work area; both by the whole window, frame included. Returns the EndDialog result, -1 if
    // the window could not be made.
    virtual long long DoModal();
    void EndDialog(int nResult);

    // Writes the fields into the controls; returns TRUE so that the focus goes to the first tab
    // stop.
    virtual BOOL OnInitDialog();
    // Reads the fields back; on success ends the dialog with IDOK.
    virtual void OnOK();
    virtual void OnCancel();

    UINT TemplateId() const { return m_template.id; }
    const DialogTemplate& Template() const { return m_template; }

    // The dialog manager's defaults: WM_CLOSE cancels (IDCANCEL), WM_INITDIALOG calls
    // OnInitDialog.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    const DialogTemplate& m_template;
    CWnd* m_pParentWnd;
    struct Run;
    std::unique_ptr<Run> m_run;
};
