// The log as a service writes it to standard error: one UTF-8 line per log line, whatever the
// command did to the window's log, and the framework's boxes, which nobody sees without a screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/service_link.h"
#include "platform/app.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvel::test {
namespace {

// Checks what a service link hands to its line sink: CP932 log text cut into UTF-8 lines, message
// boxes, and the log of real dialog commands. Lines collects that output through a sink passed to
// linkTo, so nothing has to be read back from standard error. The first two tests drive a link
// directly, while the last puts one into the dialog's station and presses the buttons.
struct Lines {
    std::vector<std::string> seen;
    // The sink captures this object's address, so it must not be called once the Lines is gone.
    ServiceLink::LineSink sink() {
        return [this](std::string_view line) { seen.emplace_back(line); };
    }
};

std::unique_ptr<ServiceLink> linkTo(Lines& lines) {
    return std::make_unique<ServiceLink>(NotifySettings{"@quorvel-nobody-listens", std::nullopt},
                                         lines.sink());
}

TEST(ServiceLog, EachLogLineIsOneUtf8Line) {
    struct Row {
        const char* description;
        std::string text;  // CP932
        std::vector<std::string> lines;
    };
    // Only the pair \r\n ends a line: "x\ny\rz\r\n" gives the single line "x y z", each lone break
    // turned into a space. Empty text gives no line, but a bare "\r\n" gives one empty line.
    const Row rows[] = {
        {"one line", cp("検査を開始します\r\n"), {"検査を開始します"}},
        {"two lines", cp("リミットオーバーが発生しました\r\n動作を停止します\r\n"),
         {"リミットオーバーが発生しました", "動作を停止します"}},
        {"an error block is three lines",
         cp("関数\"AioInit\"でエラーが発生しました。\r\nエラーコード:10001\r\nエラー内容：x\r\n"),
         {"関数\"AioInit\"でエラーが発生しました。", "エラーコード:10001", "エラー内容：x"}},
        {"a last line without its end", cp("a\r\nb"), {"a", "b"}},
        {"nothing", "", {}},
        {"an empty line stays", "\r\n", {""}},
        {"a stray line break stays on its line", "x\ny\rz\r\n", {"x y z"}},
        {"CP932's own characters", cp("～－\r\n"), {"～－"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        Lines lines;
        linkTo(lines)->log(row.text);
        EXPECT_EQ(lines.seen, row.lines);
    }
}

TEST(ServiceLog, ABoxSaysItsTextOnStandardErrorWhileTheLinkLives) {
    setMessageBoxHandler([](const MessageBoxRecord&) { return IDOK; });
    Lines lines;
    auto link = linkTo(lines);
    AfxMessageBox(cp("Disk full while accessing Quorvel.csv."));
    ASSERT_EQ(lines.seen.size(), 1u);
    EXPECT_EQ(lines.seen[0],
              utf8FromCp932(AfxGetAppName()) + ": Disk full while accessing Quorvel.csv.");
    // Boxes reach the sink only while the link exists, so the count stays at 1 after the second
    // box.
    link.reset();
    AfxMessageBox("Please enter a number.");
    EXPECT_EQ(lines.seen.size(), 1u);
    setMessageBoxHandler(nullptr);
}

class ServiceLogRun : public EngineTest {
protected:
    TempCwd cwd{"quorvel-service-log"};
};

TEST_F(ServiceLogRun, WhatEachCommandLeavesInTheLogIsWrittenOnceAsItComes) {
    Lines lines;
    dlg.m_station.parts.service = linkTo(lines);
    // Only the first start fails, with code 12345; the second free run succeeds.
    driver.failCall("AioStartAi", 12345, 1);
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedFreeRun();  // fails
        dlg.OnBnClickedFreeRun();
        dlg.OnBnClickedStop();
    });
    // Four commands give six lines, 1 + 3 + 1 + 1, the failed start's error block taking three.
    const std::vector<std::string> expected = {
        "デバイス\"AIO000\"の初期化処理が正常終了しました。",
        "関数\"AioStartAi\"でエラーが発生しました。",
        "エラーコード:12345",
        "エラー内容：error 12345",
        "フリーランを開始します",
        "動作を停止します",
    };
    EXPECT_EQ(lines.seen, expected);
}

}  // namespace
}  // namespace quorvel::test
