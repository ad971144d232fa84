/*
 * Prepares the environment variables before constructing QApplication, then applies the settings
 * and fonts that need the application to exist.
 */
#include "tests/support/test_application.h"

#include <stdlib.h>

#include <QApplication>

#include "platform/qt/dialog_font.h"

namespace quorvel::test {

TestApplication::Environment::Environment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("QT_SCALE_FACTOR");
}

TestApplication::TestApplication(int& argc, char** argv) {
    setenv("XDG_RUNTIME_DIR", m_runtimeDir.path().c_str(), 1);
    m_app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    internal::installFontSubstitutions();
    QApplication::setFont(internal::dialogFont("MS UI Gothic", 9));
}

// Defaulted here, where QApplication is a complete type, as unique_ptr needs to delete it.
TestApplication::~TestApplication() = default;

}  // namespace quorvel::test
