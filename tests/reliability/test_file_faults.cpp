// File faults at the limit-over capture: each one is shown (the log's file line or the
// framework's box), never reported as a written capture, leaves no descriptor open, and the next
// limit-over after the fault is gone is captured in full.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "device/aio.h"
#include "engine/texts.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

int openDescriptors() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

enum class Outcome { OpenFails, BoxShown };

struct FileFault {
    const char* what;
    // Makes the fault in `dir` (the current directory); returns a reason to skip, or "".
    std::function<std::string(const fs::path& dir)> make;
    std::function<void(const fs::path& dir)> undo;
    Outcome outcome;
    const char* boxText;  // for BoxShown: the framework's text, %1 the full path
};
std::ostream& operator<<(std::ostream& os, const FileFault& f) { return os << f.what; }

const FileFault kFaults[] = {
    {"read-only capture file",
     [](const fs::path& dir) -> std::string {
         if (isRoot()) {
             // Permission bits do not stop root; a read-only sysfs attribute does.
             if (!fs::exists("/sys/kernel/notes")) return "root and no /sys/kernel/notes";
             fs::create_symlink("/sys/kernel/notes", dir / "Quorvel.csv");
         } else {
             std::ofstream(dir / "Quorvel.csv", std::ios::binary) << "earlier";
             fs::permissions(dir / "Quorvel.csv", fs::perms::owner_read);
         }
         return "";
     },
     [](const fs::path& dir) { fs::remove(dir / "Quorvel.csv"); }, Outcome::OpenFails, ""},
    {"a directory of that name",
     [](const fs::path& dir) -> std::string {
         fs::create_directory(dir / "Quorvel.csv");
         return "";
     },
     [](const fs::path& dir) { fs::remove(dir / "Quorvel.csv"); }, Outcome::OpenFails, ""},
    {"read-only current directory",
     [](const fs::path& dir) -> std::string {
         if (isRoot()) {
             // Root creates files in any folder of a writable file system, but not in sysfs.
             fs::current_path("/sys");
         } else {
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
         }
         return "";
     },
     [](const fs::path& dir) {
         fs::permissions(dir, fs::perms::owner_all);
         fs::current_path(dir);
     },
     Outcome::OpenFails, ""},
    {"full disk (/dev/full)",
     [](const fs::path& dir) -> std::string {
         fs::create_symlink("/dev/full", dir / "Quorvel.csv");
         return "";
     },
     [](const fs::path& dir) { fs::remove(dir / "Quorvel.csv"); }, Outcome::BoxShown,
     "Disk full while accessing %1."},
    {"hardware I/O error (/proc/version)",
     [](const fs::path& dir) -> std::string {
         if (::access("/proc/version", W_OK) != 0) return "/proc/version cannot be opened";
         fs::create_symlink("/proc/version", dir / "Quorvel.csv");
         return "";
     },
     [](const fs::path& dir) { fs::remove(dir / "Quorvel.csv"); }, Outcome::BoxShown,
     "Hardware I/O error while accessing %1."},
};

class FileFaults : public EngineTest, public testing::WithParamInterface<FileFault> {
protected:
    TempCwd cwd{"quorvel-filefault"};
};

TEST_P(FileFaults, AreShownAndNoCaptureIsLost) {
    const FileFault& f = GetParam();
    const EngineTexts& t = engineTexts();
    std::vector<float> block(1000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 20) - 9.5f;
    driver.setSamples({block, std::nullopt});
    std::vector<MessageBoxRecord> boxes;
    setMessageBoxHandler([&](const MessageBoxRecord& box) {
        boxes.push_back(box);
        return IDOK;
    });
    std::string skip;
    int capturesShownAsWritten = 0;
    int capturesComplete = 0;
    // A capture counts as shown written when the log control holds the limit-over line alone
    // and no box came up; each of those must have its file complete.
    auto account = [&](const fs::path& file) {
        const bool shownWritten = controlText(IDC_LOG) == t.limitOver && boxes.empty();
        if (!shownWritten) return;
        ++capturesShownAsWritten;
        std::string problem;
        const auto capture = readCapture(file, &problem);
        if (capture && capture->values.size() == 1000u && capture->headerIndex == 500) {
            ++capturesComplete;
        }
    };

    runDialog(dlg, [&] {
        dlg.m_nTimerInterval = 3600 * 1000;
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedInspect();
        dlg.m_strLog = "before\r\n";
        dlg.RefreshControls();
        skip = f.make(cwd.path());
        if (!skip.empty()) return;
        const int fds = openDescriptors();

        const LRESULT result = dlg.SendMessage(AIOM_AIE_END);
        account(cwd.path() / "Quorvel.csv");
        EXPECT_FALSE(dlg.m_bMarkerReady) << "no marker for a capture that was not written";
        EXPECT_EQ(dlg.m_strStatus, t.limitOverStatus);
        EXPECT_EQ(openDescriptors(), fds) << "the file is closed on every path";
        if (f.outcome == Outcome::OpenFails) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(controlText(IDC_LOG), t.cannotCreateFile);
            EXPECT_TRUE(boxes.empty());
            if (!isRoot() && fs::is_regular_file(cwd.path() / "Quorvel.csv")) {
                EXPECT_EQ(readFile(cwd.path() / "Quorvel.csv"), "earlier");
            }
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(boxes.size(), 1u);
            std::string text = f.boxText;
            text.replace(text.find("%1"), 2, (cwd.path() / "Quorvel.csv").string());
            EXPECT_EQ(boxes[0].text, text);
            EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONSTOP));
            // The texts are held, the controls not refreshed: the log shows what it showed.
            EXPECT_EQ(dlg.m_strLog, t.limitOver);
            EXPECT_EQ(controlText(IDC_LOG), "before\r\n");
        }
        EXPECT_EQ(checkLogShape(dlg.m_strLog), "");

        // The fault gone, the next limit-over is captured whole.
        f.undo(cwd.path());
        boxes.clear();
        EXPECT_EQ(dlg.SendMessage(AIOM_AIE_END), 0);
        account(cwd.path() / "Quorvel.csv");
        EXPECT_TRUE(dlg.m_bMarkerReady);
        EXPECT_EQ(openDescriptors(), fds);
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(capturesShownAsWritten, 1);
    EXPECT_EQ(capturesComplete, capturesShownAsWritten) << "captures lost";
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FileFault>& info) {
                             std::string s;
                             for (const char* c = info.param.what; *c; ++c)
                                 s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return s;
                         });

}  // namespace
}  // namespace quorvel::test
