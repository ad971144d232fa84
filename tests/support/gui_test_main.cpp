// main() for GUI test binaries: the one test application (offscreen platform, private runtime
// folder, the layer's dialog fonts), and a check after each test that it left no modal window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "platform/app.h"
#include "platform/message_box.h"
#include "tests/support/test_application.h"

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
    testing::InitGoogleTest(&argc, argv);
    // The environment is set here, not in test properties, because test discovery starts this
    // binary too.
    quorvel::test::TestApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new GuiHygiene);
    return RUN_ALL_TESTS();
}
