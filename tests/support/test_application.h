// The one application of a test binary, benchmark or fuzz target, set up as the program's tests
// need it: Qt's offscreen platform (unless QT_QPA_PLATFORM names another), no scale factor, a
// private runtime folder, windows that do not quit the application when they close, and the
// platform's dialog fonts.
//
//     int main(int argc, char** argv) {
//         quorvel::test::TestApplication app(argc, argv);
//         ...
//     }
#pragma once

#include <memory>

#include "tests/support/temp_dir.h"

class QApplication;

namespace quorvel::test {

class TestApplication {
public:
    // argc and argv must outlive the object, as QApplication's do.
    TestApplication(int& argc, char** argv);
    ~TestApplication();
    TestApplication(const TestApplication&) = delete;
    TestApplication& operator=(const TestApplication&) = delete;

private:
    // Sets QT_QPA_PLATFORM and drops QT_SCALE_FACTOR. Made first: the platform plugin reads the
    // environment when the application is made.
    struct Environment {
        Environment();
    };
    Environment m_environment;
    TempDir m_runtimeDir{"quorvel-xdg"};
    std::unique_ptr<QApplication> m_app;
};

}  // namespace quorvel::test
