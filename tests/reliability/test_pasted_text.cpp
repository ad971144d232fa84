// Text an operator pastes may hold a NUL. The device name is read up to it: the device opened and
// the one the log names are the same.
#include <gtest/gtest.h>

#include <string>

#include "engine/texts.h"
#include "tests/engine/engine_fixture.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using namespace std::string_literals;

class PastedText : public EngineTest {};

TEST_F(PastedText, ADeviceNameHoldingANulOpensAndLogsTheNameBeforeIt) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a Windows edit control's text ends at a NUL, so none reaches the "
                    "program from a field";
#endif
    runDialog(dlg, [&] {
        replaceFieldText(dlg, IDC_DEVICE_NAME, "AIO000\0xyz"s);
        dlg.OnBnClickedInitialize();
        ASSERT_FALSE(driver.calls().empty());
        EXPECT_EQ(driver.calls().front(), "AioInit(AIO000)");
        EXPECT_EQ(dlg.m_strDeviceName, "AIO000");
        const EngineTexts& t = engineTexts();
        EXPECT_EQ(dlg.m_strLog, t.initialized1 + "AIO000" + t.initialized2);
        EXPECT_EQ(controlText(IDC_LOG), dlg.m_strLog);
    });
}

}  // namespace
}  // namespace quorvel::test
