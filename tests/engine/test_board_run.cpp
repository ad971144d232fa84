// The main dialog on the simulated board (manual clock), as an operator would use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/simulated_board.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/board_run.h"
#include "tests/support/temp_dir.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using BoardRun = BoardRunTest;

// One dialog goes through the whole session, so each step starts from the state the previous one
// left. The capture file is read only after the dialog has closed.
TEST_F(BoardRun, InitializeFreeRunInspectStopExit) {
    // The body runs inside DoModal() further down, so the driver has to exist before that call.
    ModalDriver run([&](auto*) {
        dlg.OnBnClickedInitialize();
        EXPECT_EQ(text(IDC_LOG), cp("デバイス\"AIO000\"の初期化処理が正常終了しました。\r\n"));
        EXPECT_EQ(text(IDC_DEVICE_NAME), "AIO000");

        dlg.OnBnClickedFreeRun();
        EXPECT_EQ(text(IDC_LOG), cp("フリーランを開始します\r\n"));
        EXPECT_EQ(text(IDC_STATUS), cp("フリーランモード"));
        advance(200ms);
        // The tick is called directly, since advancing the manual clock moves the board and not
        // the window's timers.
        dlg.OnTimer(1);
        EXPECT_EQ(text(IDC_STATUS), cp("フリーランモード"));

        dlg.OnBnClickedInspect();
        EXPECT_EQ(text(IDC_LOG), cp("検査を開始します\r\n"));
        EXPECT_EQ(text(IDC_STATUS), cp("リミット範囲内"));
        // A display tick would read samples too, so it is stopped before the capture is due.
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        advance(400ms);
        EXPECT_FALSE(fs::exists("Quorvel.csv"));
        // 400 + 200 = 600 ms, which is past the 500 + 50 = 550 ms the capture needs.
        advance(200ms);  // the step at 0.5 s and 50 ms of post-trigger samples
        // The end message comes through the window's queue and a worker puts the file in place, so
        // the test has to wait for it.
        EXPECT_TRUE(waitUntil([&] { return fs::exists("Quorvel.csv"); }));
        EXPECT_EQ(text(IDC_LOG), cp("リミットオーバーが発生しました\r\n"));
        EXPECT_EQ(text(IDC_STATUS), cp("リミットオーバー"));
        EXPECT_TRUE(dlg.m_bMarkerReady);

        dlg.OnBnClickedStop();
        EXPECT_EQ(text(IDC_LOG), cp("動作を停止します\r\n"));
        // Stopping replaces the log line but leaves the limit-over status showing.
        EXPECT_EQ(text(IDC_STATUS), cp("リミットオーバー"));
        dlg.OnBnClickedExit();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    // The header's index is the first value outside the window.
    std::ifstream in("Quorvel.csv", std::ios::binary);
    std::string line;
    std::getline(in, line);
    const std::string prefix = cp("ポストトリガ開始位置：");
    // rfind with position 0 matches only at the start of the line.
    ASSERT_EQ(line.rfind(prefix, 0), 0u);
    const int index = std::stoi(line.substr(prefix.size()));
    EXPECT_EQ(index, 500);
    std::vector<double> values;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        // getline removes only the LF, so the CR of each CR LF is still there; stod stops at it.
        ASSERT_EQ(line.back(), '\r');
        values.push_back(std::stod(line));
    }
    ASSERT_EQ(values.size(), 1000u);
    // The index counts from zero: values[500] is above 10 V and values[499] is not yet.
    EXPECT_GT(values[static_cast<std::size_t>(index)], 10.0);
    EXPECT_LE(values[static_cast<std::size_t>(index) - 1], 10.0);
}

TEST_F(BoardRun, CommandsBeforeInitializationShowTheBoardsError) {
    struct Row {
        const char* what;
        void (CQuorvelDlg::*command)();
        // The board call that the error block must name.
        const char* function;
    };
    const Row rows[] = {
        {"free run", &CQuorvelDlg::OnBnClickedFreeRun, "AioStopAi"},
        {"inspection start", &CQuorvelDlg::OnBnClickedInspect, "AioOutputDoBit"},
        {"stop", &CQuorvelDlg::OnBnClickedStop, "AioStopAi"},
    };
    runDialog(dlg, [&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            // Without this, an earlier row's block could satisfy the checks.
            dlg.m_strLog.clear();
            (dlg.*r.command)();
            const std::string head =
                cp("関数\"") + r.function + cp("\"でエラーが発生しました。\r\n");
            ASSERT_EQ(dlg.m_strLog.rfind(head, 0), 0u) << utf8FromCp932(dlg.m_strLog);
            // Three lines, the last one the board's own text.
            const std::string third = cp("エラー内容：");
            const std::size_t at = dlg.m_strLog.find(third);
            ASSERT_NE(at, std::string::npos);
            // The 2 is the closing CR LF, so the cause itself must hold at least one byte.
            EXPECT_GT(dlg.m_strLog.size(), at + third.size() + 2);
            EXPECT_EQ(std::count(dlg.m_strLog.begin(), dlg.m_strLog.end(), '\n'), 3);
        }
        // Exit before initialization still ends the dialog, silently.
        dlg.m_strLog = "kept\r\n";
        dlg.OnBnClickedExit();
        // The marker text would be lost if Exit either wrote to the log or cleared it.
        EXPECT_EQ(dlg.m_strLog, "kept\r\n");
    });
}

}  // namespace
}  // namespace quorvel::test
