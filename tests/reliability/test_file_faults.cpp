// File faults at the limit-over capture: each one is shown (the log's file line or the
// framework's box), never reported as a written capture, leaves no descriptor open, and the next
// limit-over after the fault is gone is captured in full.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>

#include "device/aio.h"
#include "engine/texts.h"
#include "platform/app.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/reliability/reliability_support.h"
#ifdef _WIN32
#include "tests/windows/support/win32_process.h"
#else
#include "tests/support/full_file_system.h"
#endif
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The process's open handles: a file left open shows as one more.
int openDescriptors() { return openHandleCount(); }
#else
int openDescriptors() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}
#endif

enum class Outcome { OpenFails, BoxShown };

// A complete earlier capture, which a failed capture must leave as it was.
const std::string& earlierCapture() {
    static const std::string bytes = [] {
        std::string b = engineTexts().captureHeader + "500\r\n";
        for (int i = 0; i < 1000; ++i) b += "2.500\r\n";
        return b;
    }();
    return bytes;
}

void writeEarlier(const fs::path& file) {
    std::ofstream(file, std::ios::binary) << earlierCapture();
}

// What a row holds while its fault is in place.
#ifdef _WIN32
HeldFile g_heldFile;
// A row that needs what only POSIX has: skipped here, with the reason.
#define POSIX_ONLY_FAULT(why) return "POSIX only: " why
#else
int g_lockHolder = -1;
int g_stalledReader = -1;
rlimit g_sizeLimit{};
FullFileSystem g_fullFileSystem;
#endif

struct FileFault {
    const char* what;
    // Makes the fault in `dir` (the current directory); returns a reason to skip, or "".
    std::function<std::string(const fs::path& dir)> make;
    std::function<void(const fs::path& dir)> undo;
    Outcome outcome;
    const char* boxText;    // for BoxShown: the framework's text, %1 the full path
    const char* earlierAt;  // where the row keeps an earlier capture (relative to dir), or ""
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
#ifdef _WIN32
             // The read-only attribute; Wine keeps it as mode bits, which root passes by.
             if (std::ofstream(dir / "Quorvel.csv", std::ios::app)) {
                 fs::permissions(dir / "Quorvel.csv", fs::perms::owner_all);
                 return "the read-only attribute does not stop this user (Wine run as root)";
             }
#endif
         }
         return "";
     },
     [](const fs::path& dir) {
#ifdef _WIN32
         fs::permissions(dir / "Quorvel.csv", fs::perms::owner_all);  // else it cannot be removed
#endif
         fs::remove(dir / "Quorvel.csv");
     },
     Outcome::OpenFails, "", ""},
    {"a directory of that name",
     [](const fs::path& dir) -> std::string {
         fs::create_directory(dir / "Quorvel.csv");
         return "";
     },
     [](const fs::path& dir) { fs::remove(dir / "Quorvel.csv"); }, Outcome::OpenFails, "", ""},
    {"read-only current directory",
     [](const fs::path& dir) -> std::string {
#ifdef _WIN32
         (void)dir;
         POSIX_ONLY_FAULT("a read-only folder takes new files on Windows");
#else
         if (isRoot()) {
             // Root creates files in any folder of a writable file system, but not in sysfs.
             fs::current_path("/sys");
         } else {
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
         }
         return "";
#endif
     },
     [](const fs::path& dir) {
         fs::permissions(dir, fs::perms::owner_all);
         fs::current_path(dir);
     },
     Outcome::OpenFails, "", ""},
    {"capture file locked by another program",
     [](const fs::path& dir) -> std::string {
         writeEarlier(dir / "Quorvel.csv");
#ifdef _WIN32
         // Held open for reading by a program that lets nobody write it meanwhile.
         return g_heldFile.hold(dir / "Quorvel.csv") ? "" : "cannot hold the file open";
#else
         g_lockHolder = ::open((dir / "Quorvel.csv").c_str(), O_RDONLY | O_CLOEXEC);
         if (g_lockHolder < 0 || ::flock(g_lockHolder, LOCK_EX) != 0) return "cannot lock";
         return "";
#endif
     },
     [](const fs::path&) {
#ifdef _WIN32
         g_heldFile.release();
#else
         ::close(g_lockHolder);
         g_lockHolder = -1;
#endif
     },
     Outcome::OpenFails, "", "Quorvel.csv"},
    {"a pipe whose reader stopped reading",
     [](const fs::path& dir) -> std::string {
#ifdef _WIN32
         (void)dir;
         POSIX_ONLY_FAULT("a FIFO in a folder");
#else
         // mkfifo Quorvel.csv; sleep 100000 < Quorvel.csv &
         if (::mkfifo((dir / "Quorvel.csv").c_str(), 0666) != 0) return "no FIFO here";
         g_stalledReader = ::open((dir / "Quorvel.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         return g_stalledReader < 0 ? "cannot open the FIFO's reader" : "";
#endif
     },
     [](const fs::path& dir) {
#ifndef _WIN32
         ::close(g_stalledReader);  // the reader ends: a write now would meet a broken pipe
         g_stalledReader = -1;
#endif
         fs::remove(dir / "Quorvel.csv");
     },
     Outcome::OpenFails, "", ""},
    {"full file system",
     [](const fs::path& dir) -> std::string {
#ifdef _WIN32
         (void)dir;
         POSIX_ONLY_FAULT("a small file system mounted in a mount namespace");
#else
         fs::create_directory(dir / "small");
         if (std::string why = g_fullFileSystem.mount(dir / "small", earlierCapture());
             !why.empty()) {
             return why;
         }
         fs::create_symlink("small/Quorvel.csv", dir / "Quorvel.csv");
         return "";
#endif
     },
     [](const fs::path&) {
#ifndef _WIN32
         g_fullFileSystem.makeRoom();
#endif
     },
     Outcome::BoxShown,
     "Disk full while accessing %1.", "small/Quorvel.csv"},
    {"file-size limit (ulimit -f 4)",
     [](const fs::path& dir) -> std::string {
#ifdef _WIN32
         (void)dir;
         POSIX_ONLY_FAULT("the file-size limit (setrlimit) and its signal");
#else
         writeEarlier(dir / "Quorvel.csv");
         // As the program does at start-up: the limit's signal must not end the process.
         quorvel::ignoreWriteSignals();
         ::getrlimit(RLIMIT_FSIZE, &g_sizeLimit);
         rlimit small = g_sizeLimit;
         small.rlim_cur = 4096;
         return ::setrlimit(RLIMIT_FSIZE, &small) == 0 ? "" : "cannot set the file-size limit";
#endif
     },
     [](const fs::path&) {
#ifndef _WIN32
         ::setrlimit(RLIMIT_FSIZE, &g_sizeLimit);
#endif
     },
     Outcome::BoxShown,
     "A general error occurred while accessing %1.", "Quorvel.csv"},
    {"hardware I/O error (/proc/version)",
     [](const fs::path& dir) -> std::string {
#ifdef _WIN32
         (void)dir;
         POSIX_ONLY_FAULT("/proc/version as a failing device");
#else
         if (::access("/proc/version", W_OK) != 0) return "/proc/version cannot be opened";
         fs::create_symlink("/proc/version", dir / "Quorvel.csv");
         return "";
#endif
     },
     [](const fs::path& dir) { fs::remove(dir / "Quorvel.csv"); }, Outcome::BoxShown,
     "Hardware I/O error while accessing %1.", ""},
};

// Siblings a replacement could leave behind, anywhere under `dir`.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "Quorvel.csv" && name != "filler" && name != "small") names.push_back(name);
    }
    return names;
}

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
        // Only a regular file can hold a capture for later (reading a FIFO would also block).
        if (!fs::is_regular_file(file)) return;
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
        if (*f.earlierAt) {
            EXPECT_EQ(readFile(cwd.path() / f.earlierAt), earlierCapture())
                << "the earlier capture must stay as it was";
        }
        if (fs::current_path() == cwd.path()) {
            EXPECT_EQ(leftovers(cwd.path()), std::vector<std::string>{}) << "nothing left behind";
        }
        if (f.outcome == Outcome::OpenFails) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(controlText(IDC_LOG), t.cannotCreateFile);
            EXPECT_TRUE(boxes.empty());
            // (A row that keeps an earlier capture there had it checked whole above.)
            if (!isRoot() && !*f.earlierAt && fs::is_regular_file(cwd.path() / "Quorvel.csv")) {
                EXPECT_EQ(readFile(cwd.path() / "Quorvel.csv"), "earlier");
            }
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(boxes.size(), 1u);
            std::string text = f.boxText;
            text.replace(text.find("%1"), 2, (cwd.path() / "Quorvel.csv").string());
            EXPECT_EQ(boxes[0].text, text);
            EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONSTOP));
            // The failed file does not hide the limit-over: the window shows it with the box.
            EXPECT_EQ(dlg.m_strLog, t.limitOver);
            EXPECT_EQ(controlText(IDC_LOG), t.limitOver);
            EXPECT_EQ(controlText(IDC_STATUS), t.limitOverStatus);
        }
        EXPECT_EQ(checkLogShape(dlg.m_strLog), "");

        // The fault gone, the next limit-over is captured whole.
        f.undo(cwd.path());
        const int fdsWithoutFault = openDescriptors();
        boxes.clear();
        EXPECT_EQ(dlg.SendMessage(AIOM_AIE_END), 0);
        dlg.m_station.finishHandedWork();  // its folder's flush holds a descriptor for a moment
        account(cwd.path() / "Quorvel.csv");
        EXPECT_TRUE(dlg.m_bMarkerReady);
        EXPECT_EQ(openDescriptors(), fdsWithoutFault);
        EXPECT_EQ(leftovers(cwd.path()), std::vector<std::string>{});
    });
#ifndef _WIN32
    g_fullFileSystem.unmount();
#endif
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

namespace quorvel::test {
namespace {

// The alarm output fails at the limit-over, then the capture file cannot be created: the log
// keeps the alarm's error block after the file line, so the operator learns the alarm did not
// fire.
class AlarmThenOpenFailure : public EngineTest, public testing::WithParamInterface<const char*> {
protected:
    TempCwd cwd{"quorvel-alarmfile"};
};

TEST_P(AlarmThenOpenFailure, KeepsTheAlarmsErrorBlockAfterTheFileLine) {
    const std::string fault = GetParam();
    driver.setSamples({std::vector<float>(1000, 1.0f), std::nullopt});
    // The first AioOutputDoBit sets the idle level at inspection start; the second is the alarm.
    driver.failCall("AioOutputDoBit", 11012, 2);
#ifdef _WIN32
    HeldFile holder;
    bool held = false;
#else
    int holder = -1;
#endif
    runDialog(dlg, [&] {
        dlg.m_nTimerInterval = 3600 * 1000;
        dlg.OnBnClickedInitialize();
        ASSERT_TRUE(dlg.m_bAlarmOutput);
        dlg.OnBnClickedInspect();
        if (fault == "directory") {
            fs::create_directory(cwd.path() / "Quorvel.csv");
        } else {
            writeEarlier(cwd.path() / "Quorvel.csv");
#ifdef _WIN32
            // Held open by a program that lets nobody write it meanwhile.
            held = holder.hold(cwd.path() / "Quorvel.csv");
            ASSERT_TRUE(held);
#else
            holder = ::open((cwd.path() / "Quorvel.csv").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
#endif
        }
        EXPECT_EQ(dlg.SendMessage(AIOM_AIE_END), 1);
        const EngineTexts& t = engineTexts();
        EXPECT_EQ(dlg.m_strLog, t.cannotCreateFile + errorBlock("AioOutputDoBit", 11012));
        EXPECT_EQ(controlText(IDC_LOG), dlg.m_strLog);
        EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
        EXPECT_FALSE(dlg.m_bMarkerReady);
    });
#ifdef _WIN32
    if (held) {
        EXPECT_EQ(readFile(cwd.path() / "Quorvel.csv"), earlierCapture());
        holder.release();
    }
#else
    if (holder >= 0) {
        EXPECT_EQ(readFile(cwd.path() / "Quorvel.csv"), earlierCapture());
        ::close(holder);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, AlarmThenOpenFailure, testing::Values("directory", "locked"));

}  // namespace
}  // namespace quorvel::test
