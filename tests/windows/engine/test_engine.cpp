// The main dialog on the Win32 backend: a whole run on the simulated board (manual clock) with the
// end message crossing from the board's thread, the trace in the plot's image, the capture file
// and its error box; and the same dialog on the board maker's library path, through our own
// CAIO.DLL beside this program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "device/caio_library.h"
#include "device/simulated_board.h"
#include "engine/quorvel_dlg.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "tests/support/board_run.h"
#include "tests/support/recording_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/support/win32_gui.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string cp(const char* utf8) { return cp932FromUtf8(utf8); }


// A fresh working folder per test: the capture file lands there.
class InFolder : public testing::Test {
protected:
    TempCwd cwd{"quorvel-engine"};
};

std::set<std::uint32_t> coloursOf(const CWnd& plot) {
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    std::set<std::uint32_t> colours;
    if (!imagePixels(plot, &pixels, &w, &h)) return colours;
    colours.insert(pixels.begin(), pixels.end());
    return colours;
}
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

using BoardRun = BoardRunTest;

TEST_F(BoardRun, InitializeFreeRunInspectCaptureStopExit) {
    const long long result = runModal(dlg, [&] {
        click(dlg, IDC_INITIALIZE);
        EXPECT_EQ(text(IDC_LOG), cp("デバイス\"AIO000\"の初期化処理が正常終了しました。\r\n"));

        click(dlg, IDC_FREE_RUN);
        EXPECT_EQ(text(IDC_STATUS), cp("フリーランモード"));
        advance(200ms);
        dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
        EXPECT_TRUE(coloursOf(*dlg.GetDlgItem(IDC_PLOT)).contains(kRed));

        click(dlg, IDC_INSPECT);
        EXPECT_EQ(text(IDC_LOG), cp("検査を開始します\r\n"));
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        advance(400ms);
        pumpPending();
        EXPECT_FALSE(fs::exists("Quorvel.csv"));
        advance(200ms);  // the step at 0.5 s and 50 ms of post-trigger samples
        // The end message comes from the board's thread through the system's queue.
        ASSERT_TRUE(pumpUntil([&] { return fs::exists("Quorvel.csv"); }));
        EXPECT_EQ(text(IDC_LOG), cp("リミットオーバーが発生しました\r\n"));
        EXPECT_EQ(text(IDC_STATUS), cp("リミットオーバー"));
        EXPECT_TRUE(dlg.m_bMarkerReady);

        const std::string capture = readAll("Quorvel.csv");
        const std::string header = cp("ポストトリガ開始位置：");
        ASSERT_EQ(capture.compare(0, header.size(), header), 0);
        std::size_t lines = 0;
        for (std::size_t at = capture.find("\r\n"); at != std::string::npos;
             at = capture.find("\r\n", at + 2)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1001u) << "the header and the 1000 captured values, each with CR LF";

        dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
        const auto colours = coloursOf(*dlg.GetDlgItem(IDC_PLOT));
        EXPECT_TRUE(colours.contains(kRed));
        EXPECT_TRUE(colours.contains(kBlue)) << "the dotted trigger marker";

        click(dlg, IDC_STOP);
        EXPECT_EQ(text(IDC_LOG), cp("動作を停止します\r\n"));
        click(dlg, IDC_EXIT);  // posts the close request
        EXPECT_TRUE(pumpUntil([&] { return !modalRunning(dlg); }));
    });
    EXPECT_EQ(result, IDCANCEL) << "exit ends the dialog through the cancel path";
}

TEST_F(BoardRun, TheRearmTimerStartsTheNextInspectionAndTheTitleCounts) {
    dlg.m_station.parts.rearm.wait = 20ms;
    runModal(dlg, [&] {
        click(dlg, IDC_INITIALIZE);
        click(dlg, IDC_INSPECT);
        // The test installs the board itself, so the program's title carries no board note.
        EXPECT_EQ(dlg.GetWindowText(), cp("DC電圧の異常検出（高速版） - 0 件"));
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        advance(600ms);
        // Counted once the worker has finished the capture.
        ASSERT_TRUE(pumpUntil(
            [&] { return dlg.GetWindowText() == cp("DC電圧の異常検出（高速版） - 1 件"); }));
        // The system's timer fires the re-arm: the inspection starts as from its button.
        ASSERT_TRUE(pumpUntil([&] { return text(IDC_LOG) == cp("検査を開始します\r\n"); }));
        EXPECT_EQ(text(IDC_STATUS), cp("リミット範囲内"));
        EXPECT_FALSE(dlg.m_bMarkerReady);
        click(dlg, IDC_EXIT);
        EXPECT_TRUE(pumpUntil([&] { return !modalRunning(dlg); }));
    });
}

TEST_F(BoardRun, ACaptureFileHeldOpenElsewhereIsRefusedAndKeepsItsContent) {
    std::vector<std::string> boxes;
    setMessageBoxHandler([&](const MessageBoxRecord& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    { std::ofstream("Quorvel.csv", std::ios::binary) << "earlier capture\r\n"; }
    CFile holder;  // no sharing: the system refuses the capture's open with a sharing violation
    ASSERT_TRUE(holder.Open("Quorvel.csv", CFile::modeRead | CFile::shareExclusive));
    runModal(dlg, [&] {
        click(dlg, IDC_INITIALIZE);
        click(dlg, IDC_INSPECT);
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        advance(600ms);
        EXPECT_TRUE(
            pumpUntil([&] { return text(IDC_LOG) == cp("ファイルの作成ができません。\r\n"); }));
        EXPECT_EQ(text(IDC_STATUS), cp("リミットオーバー"));
    });
    holder.Close();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(readAll("Quorvel.csv"), "earlier capture\r\n");
}

// ---- the library path -------------------------------------------------------------------------

class LibraryPath : public InFolder {};

TEST_F(LibraryPath, TheDialogDrivesOurCaioDllBesideTheProgram) {
    // The library's own board reads its signal at every AioInit: above the limit from the start,
    // so the stop fires as soon as the post-trigger samples are in (50 ms at 100 µs a sample).
    // 10.2 V: above the upper limit and inside the range's full scale.
    ASSERT_EQ(_putenv("QUORVEL_SIGNAL=dc=10.2"), 0);
    CaioLibrary library;
    ASSERT_TRUE(library.loaded()) << library.problem();
    ScopedAioDriver scoped{library};
    CQuorvelDlg dlg;
    runModal(dlg, [&] {
        click(dlg, IDC_INITIALIZE);
        EXPECT_EQ(dlg.GetDlgItem(IDC_LOG)->GetWindowText(),
                  cp("デバイス\"AIO000\"の初期化処理が正常終了しました。\r\n"));
        click(dlg, IDC_INSPECT);
        // The library's thread posts the end message to the system's window it was handed.
        ASSERT_TRUE(pumpUntil(
            [&] { return fs::exists("Quorvel.csv") && fs::file_size("Quorvel.csv") > 0; }));
        EXPECT_EQ(dlg.GetDlgItem(IDC_LOG)->GetWindowText(),
                  cp("リミットオーバーが発生しました\r\n"));
        const std::string capture = readAll("Quorvel.csv");
        EXPECT_EQ(capture.substr(0, cp("ポストトリガ開始位置：").size()),
                  cp("ポストトリガ開始位置："));
        EXPECT_NE(capture.find("\r\n10.200\r\n"), std::string::npos) << "the library's samples";
        click(dlg, IDC_EXIT);
        EXPECT_TRUE(pumpUntil([&] { return !modalRunning(dlg); }));
    });
    _putenv("QUORVEL_SIGNAL=");
}

struct MissingCase {
    const char* description;
    const char* library;
    const char* text;  // UTF-8, the third line of the error block
    std::int32_t code;
};

class MissingLibrary : public InFolder, public testing::WithParamInterface<MissingCase> {};

// Whatever cannot be found shows at the first AioInit as the usual three-line block, naming it.
TEST_P(MissingLibrary, IsTheUsualErrorBlockAtTheFirstInit) {
    const MissingCase& c = GetParam();
    CaioLibrary library(c.library);
    EXPECT_FALSE(library.loaded());
    ScopedAioDriver scoped{library};
    CQuorvelDlg dlg;
    runModal(dlg, [&] {
        click(dlg, IDC_INITIALIZE);
        EXPECT_EQ(dlg.GetDlgItem(IDC_LOG)->GetWindowText(),
                  cp("関数\"AioInit\"でエラーが発生しました。\r\n") + cp("エラーコード:") +
                      std::to_string(c.code) + "\r\n" + cp("エラー内容：") + cp(c.text) + "\r\n")
            << c.description;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingLibrary,
    testing::Values(
        MissingCase{"no such library", "QUORVEL-NO-SUCH-LIBRARY.DLL",
                    "ドライバ QUORVEL-NO-SUCH-LIBRARY.DLL を読み込めません(システムエラー 126)。"
                    "ボードのドライバをインストールしてください。",
                    caio_error::kLibraryMissing},
        MissingCase{"a library without the functions", "KERNEL32.DLL",
                    "ドライバ KERNEL32.DLL に関数 AioInit がありません。"
                    "ドライバのバージョンを確認してください。",
                    caio_error::kFunctionMissing}));

}  // namespace
}  // namespace quorvel::test
