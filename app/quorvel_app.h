// The application object: starts the main dialog and ends when it closes.
#pragma once

#include "platform/app.h"

class CQuorvelApp : public CWinApp {
public:
    CQuorvelApp();
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CQuorvelApp theApp;
