// main() for GUI test binaries: one QApplication on Qt's offscreen platform (unless a platform is
// set), a private runtime folder, no scale factor, and the layer's dialog fonts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <string>

#include "platform/app.h"
#include "platform/internal/dialog_font.h"
#include "platform/message_box.h"

namespace {

// After each test: no modal window may be left over, and the hooks a test installed go away.
class GuiHygiene : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        QCoreApplication::processEvents();
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal window outlived the test";
            modal->close();
        }
        quorvel::setMessageBoxHandler({});
        quorvel::setHelpEngine({});
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Environment first: the platform plugin reads it when the application is made. Set here,
    // not in test properties, because test discovery starts this binary too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("QT_SCALE_FACTOR");
    std::string runtimeDir = (std::filesystem::temp_directory_path() / "quorvel-xdg-XXXXXX");
    if (mkdtemp(runtimeDir.data())) {  // mkdtemp makes it 0700
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }

    testing::InitGoogleTest(&argc, argv);
    int result;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        quorvel::internal::installFontSubstitutions();
        QApplication::setFont(quorvel::internal::dialogFont("MS UI Gothic", 9));
        testing::UnitTest::GetInstance()->listeners().Append(new GuiHygiene);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
    return result;
}
