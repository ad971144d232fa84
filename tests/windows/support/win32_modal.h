// The shared GUI tests' modal helpers on the Win32 backend, under the names the Qt backend's
// tests/support/gui_modal.h gives them: a driver that acts inside the next modal dialog's loop,
// and a wait on a condition that handles the messages meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dialog.h"
#include "tests/windows/support/win32_gui.h"

namespace quorvel::test {

// The modal window a driver acts in: the dialog itself on this backend.
using ModalWindow = CWnd;

class ModalDriver {
public:
    explicit ModalDriver(std::function<void(ModalWindow* modal)> action, int timeoutMs = 10000)
        : m_when(std::make_unique<WhenModal>(
              [action = std::move(action)](CDialog& dialog) { action(&dialog); }, timeoutMs)) {}
    bool ran() const { return m_when->ran(); }

private:
    std::unique_ptr<WhenModal> m_when;
};

// A click of the dialog's control, its handler run before the call returns (a modal dialog it
// opens runs its loop inside), and a field's text replaced as the operator types it.
inline void clickControl(const CWnd& dialog, int id) { click(dialog, id); }
inline void replaceFieldText(const CWnd& dialog, int id, const std::string& utf8) {
    setText(dialog, id, utf8);
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    return pumpUntil(done, timeoutMs);
}

}  // namespace quorvel::test
