#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <set>
#include <string>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/text_codec.h"
#include "tests/support/temp_dir.h"
#ifdef _WIN32
#include "tests/windows/support/win32_process.h"
#else
#include "tests/support/full_file_system.h"
#endif

namespace fs = std::filesystem;
using quorvel::test::TempDir;

namespace {

constexpr UINT kCaptureFlags = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;
constexpr UINT kReplaceFlags = kCaptureFlags | CFile::modeReplaceOnClose;

using quorvel::test::readAll;
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
#ifdef _WIN32
std::string utf8Of(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}
// The process's open handles: a file left open shows as one more.
int openDescriptors() { return quorvel::test::openHandleCount(); }
bool isRoot() { return false; }
#else
int openDescriptors() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}
bool isRoot() { return geteuid() == 0; }
#endif

// Names in the folder other than `keep`: a replacement must leave no sibling behind.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Descriptors held by a row's set-up (a pipe's reader), closed after the test.
std::vector<int>& heldDescriptors() {
    static std::vector<int> fds;
    return fds;
}
#ifdef _WIN32
// The named pipes a row's set-up made, gone after the test.
std::list<quorvel::test::PipeNobodyReads>& heldPipes() {
    static std::list<quorvel::test::PipeNobodyReads> pipes;
    return pipes;
}
#endif

#ifndef _WIN32
// Runs `body` in a child process, so that it may change what is process-wide (limits, signal
// dispositions, mounts). Returns what the body reports: "" when all went well, "SKIP: why" when
// it cannot run here, else the failure; or how the child ended if it did not return.
std::string inChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(channel[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("exception in the child: ") + e.what();
        } catch (...) {
            report = "exception in the child";
        }
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[512];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) report.append(chunk, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return report + "child killed by signal " + std::to_string(WTERMSIG(status));
    return report;
}

bool writeWhole(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// In a child: mounts a file system of 16 KiB at `at` in a mount namespace of the child's own
// (as root, or through a user namespace otherwise) and fills it, keeping `earlier` as the only
// file besides the filler. "" or "SKIP: why".
std::string fullFileSystemAt(const fs::path& at, const std::string& earlier) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return "SKIP: no mount namespace here";
        if (std::string why = quorvel::test::makeMountsPrivate(); !why.empty()) return "SKIP: " + why;
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "SKIP: no user namespace here";
        auto put = [](const char* file, const std::string& text) { return writeWhole(file, text); };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "SKIP: cannot map the user into its namespace";
        }
    }
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") != 0) {
        return "SKIP: cannot mount a small file system";
    }
    if (!earlier.empty() && !writeWhole(at / "Quorvel.csv", earlier)) return "earlier not written";
    const int fd = ::open((at / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string page(4096, 'f');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    while (::write(fd, page.data(), 1) > 0) {
    }
    ::close(fd);
    return "";
}

#endif

class FileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_temp.file(name); }
    TempDir m_temp{"quorvel-file"};
    const fs::path& m_dir = m_temp.path();
};

// ---- content ----------------------------------------------------------------------------------

TEST_F(FileTest, WritesTheBytesExactlyAndTruncatesTheOldContent) {
    const std::string target = path("Quorvel.csv");
    writeFile(target, std::string(100000, 'x'));
    std::string expected = J("ポストトリガ開始位置：") + "500\r\n";
    expected += "0.500\r\n-0.000\r\n";
    for (int b = 0; b < 256; ++b) expected.push_back(static_cast<char>(b));  // NUL, CR, LF, >= 0x80

    CFile file;
    CFileException error;
    ASSERT_TRUE(file.Open(target, kCaptureFlags, &error)) << error.ErrorMessage();
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), target);
    file.Write(expected.data(), 5);
    file.Write(expected.data() + 5, 0);
    file.Write(expected.data() + 5, static_cast<UINT>(expected.size() - 5));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(readAll(target), expected) << "no BOM, no CR LF translation, old content gone";
    file.Close();  // closing a closed file does nothing
}

TEST_F(FileTest, LargeWritesKeepTheirOrderAcrossTheBuffer) {
    const std::string target = path("big.csv");
    std::string expected;
    CFile file;
    ASSERT_TRUE(file.Open(target, kCaptureFlags));
    for (int i = 0; i < 30000; ++i) {
        std::string line = std::to_string(i) + "\r\n";
        expected += line;
        file.Write(line.data(), static_cast<UINT>(line.size()));
    }
    std::string block(200000, 'z');  // larger than the buffer: goes straight through
    expected += block;
    file.Write(block.data(), static_cast<UINT>(block.size()));
    file.Close();
    EXPECT_EQ(readAll(target), expected);
}

TEST_F(FileTest, LeavingWithoutCloseKeepsWhatWasWritten) {
    const std::string target = path("left.csv");
    const int fds = openDescriptors();
    {
        CFile file;
        ASSERT_TRUE(file.Open(target, kCaptureFlags));
        file.Write("1.000\r\n", 7);
    }
    EXPECT_EQ(readAll(target), "1.000\r\n");
    EXPECT_EQ(openDescriptors(), fds);
}

// Runs the test body in another working directory and restores the old one.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : m_old(fs::current_path()) {
        fs::current_path(dir);
    }
    ~WorkingDirectory() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

TEST_F(FileTest, Cp932NameRelativeToTheWorkingDirectory) {
    const std::string utf8Name = "キャプチャ.csv";
    WorkingDirectory cwd(m_dir);
    CFile file;
    ASSERT_TRUE(file.Open(J(utf8Name), kCaptureFlags));
#ifdef _WIN32
    // std::filesystem narrows by the ANSI code page here: the name goes through UTF-16.
    const fs::path named = m_dir / fs::path(std::u8string(utf8Name.begin(), utf8Name.end()));
    EXPECT_EQ(file.GetFilePath(), J(utf8Of(named))) << "absolute, CP932";
#else
    const fs::path named = m_dir / utf8Name;
    EXPECT_EQ(file.GetFilePath(), J(path(utf8Name))) << "absolute, CP932";
#endif
    file.Write("a", 1);
    file.Close();
    EXPECT_EQ(readAll(named), "a") << "the file system sees the name itself, not its CP932 bytes";

    fs::create_directory(m_dir / "sub");
    ASSERT_TRUE(file.Open("sub/./../dots.csv", kCaptureFlags));
    EXPECT_EQ(file.GetFilePath(), path("dots.csv")) << "dots removed by their spelling";
    file.Close();
}

TEST_F(FileTest, SymlinksAreNotResolvedInTheFullPath) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: making a symbolic link needs a privilege on Windows";
#else
    fs::create_directory(m_dir / "real");
    fs::create_directory_symlink(m_dir / "real", m_dir / "link");
    CFile file;
    ASSERT_TRUE(file.Open(path("link/Quorvel.csv"), kCaptureFlags));
    EXPECT_EQ(file.GetFilePath(), path("link/Quorvel.csv"));
    file.Close();
    EXPECT_TRUE(fs::exists(m_dir / "real" / "Quorvel.csv"));
#endif
}

// ---- open failures ----------------------------------------------------------------------------

struct OpenFailureRow {
    const char* description;
    // Prepares the fault in the folder and returns the name to open, or "" to skip.
    std::function<std::string(const fs::path& dir, std::string* skipReason)> setUp;
    int cause;
};
std::ostream& operator<<(std::ostream& os, const OpenFailureRow& row) {
    return os << row.description;
}

#ifdef _WIN32
// A row that needs what only POSIX has: skipped here, with the reason.
#define POSIX_ONLY_ROW(why)         \
    if (true) {                      \
        *skip = "POSIX only: " why; \
        return std::string();       \
    }
#else
#define POSIX_ONLY_ROW(why) (void)skip
#endif

const OpenFailureRow kOpenFailures[] = {
    {"a directory of that name",
     [](const fs::path& dir, std::string*) {
         fs::create_directory(dir / "Quorvel.csv");
         return (dir / "Quorvel.csv").string();
     },
     CFileException::accessDenied},
    {"a read-only file",
     [](const fs::path& dir, std::string* skip) -> std::string {
         // (Wine keeps the read-only attribute as mode bits, which root ignores.)
         POSIX_ONLY_ROW("permission bits");
         if (isRoot()) {
             // Permission bits do not stop root; sysfs refuses writes to a read-only attribute
             // even for root.
             if (!fs::exists("/sys/kernel/notes")) {
                 *skip = "running as root and /sys/kernel/notes is missing";
                 return "";
             }
             fs::create_symlink("/sys/kernel/notes", dir / "Quorvel.csv");
         } else {
             writeFile(dir / "Quorvel.csv", "old");
             fs::permissions(dir / "Quorvel.csv", fs::perms::owner_read);
         }
         return (dir / "Quorvel.csv").string();
     },
     CFileException::accessDenied},
    {"a read-only folder",
     [](const fs::path& dir, std::string* skip) {
         POSIX_ONLY_ROW("a read-only folder takes new files on Windows");
         if (isRoot()) {
             // Root may create files anywhere on a writable file system, but not in sysfs.
             fs::create_directory_symlink("/sys", dir / "ro");
         } else {
             fs::create_directory(dir / "ro");
             fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         }
         return (dir / "ro" / "Quorvel.csv").string();
     },
     CFileException::accessDenied},
    {"a missing folder",
     [](const fs::path& dir, std::string*) { return (dir / "none" / "Quorvel.csv").string(); },
#ifdef _WIN32
     CFileException::badPath},  // the system says the path is not found
#else
     CFileException::fileNotFound},
#endif
    {"a file used as a folder",
     [](const fs::path& dir, std::string*) {
         writeFile(dir / "plain", "x");
         return (dir / "plain" / "Quorvel.csv").string();
     },
     CFileException::badPath},
    {"a name longer than the system takes",
     [](const fs::path& dir, std::string* skip) {
         POSIX_ONLY_ROW("Wine and Windows give different errors for a name too long");
         return (dir / std::string(300, 'n')).string(); },
     CFileException::badPath},
    {"a pipe nobody reads (refused without blocking)",
     [](const fs::path& dir, std::string* skip) {
#ifdef _WIN32
         // This system's pipes have names of their own: a named pipe whose server never reads.
         (void)dir;
         const std::string name = heldPipes().emplace_back().make("quorvel-capture");
         if (name.empty()) *skip = "no named pipe could be made";
         return name;
#else
         (void)skip;
         mkfifo((dir / "fifo").c_str(), 0666);
         return (dir / "fifo").string();
#endif
     },
     CFileException::accessDenied},
    {"a pipe whose reader has stopped reading (a write would block)",
     [](const fs::path& dir, std::string* skip) {
         POSIX_ONLY_ROW("a FIFO in a folder");
#ifndef _WIN32
         mkfifo((dir / "Quorvel.csv").c_str(), 0666);
         heldDescriptors().push_back(
             ::open((dir / "Quorvel.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
#endif
         return (dir / "Quorvel.csv").string();
     },
     CFileException::accessDenied},
    {"a device (/dev/null) behind the name",
     [](const fs::path& dir, std::string*) {
#ifdef _WIN32
         // This system's null device by its full name (any folder's NUL is this one).
         (void)dir;
         return std::string("\\\\.\\NUL");
#else
         fs::create_symlink("/dev/null", dir / "Quorvel.csv");
         return (dir / "Quorvel.csv").string();
#endif
     },
     CFileException::accessDenied},
    {"a symbolic link that loops",
     [](const fs::path& dir, std::string* skip) {
         POSIX_ONLY_ROW(
             "making a symbolic link needs a privilege on Windows (and Wine makes none)");
         fs::create_symlink(dir / "b", dir / "a");
         fs::create_symlink(dir / "a", dir / "b");
         return (dir / "a").string();
     },
     CFileException::badPath},
};

// Each row is opened both ways: plainly and as a replacement on close.
class OpenFailures : public FileTest,
                     public ::testing::WithParamInterface<std::tuple<OpenFailureRow, UINT>> {
protected:
    void TearDown() override {
#ifdef _WIN32
        heldPipes().clear();
#else
        for (int fd : heldDescriptors()) ::close(fd);
#endif
        heldDescriptors().clear();
        FileTest::TearDown();
    }
};

TEST_P(OpenFailures, ReportFalseWithCauseAndFullPathAndLeaveTheFolderAsItWas) {
    const auto& [row, flags] = GetParam();
    std::string skip;
    const std::string name = row.setUp(m_dir, &skip);
    if (name.empty()) GTEST_SKIP() << skip;
    const std::set<std::string> before = namesIn(m_dir);
    const int fds = openDescriptors();
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(name, flags, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, row.cause) << "errno " << error.m_lOsError;
    EXPECT_EQ(error.m_strFileName, name);
    EXPECT_NE(error.m_lOsError, 0);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(namesIn(m_dir), before) << "nothing made, nothing removed";
    EXPECT_FALSE(file.Open(name, flags)) << "no error record needed";
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFailures,
                         ::testing::Combine(::testing::ValuesIn(kOpenFailures),
                                            ::testing::Values(kCaptureFlags, kReplaceFlags)),
                         [](const auto& info) {
                             std::string s =
                                 std::get<1>(info.param) == kReplaceFlags ? "Replacing_" : "Plain_";
                             for (const char* c = std::get<0>(info.param).description; *c; ++c)
                                 s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return s;
                         });

class LockedFile : public FileTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(LockedFile, IsRefusedAndKeepsItsContent) {
    const UINT flags = GetParam();
    const std::string target = path("Quorvel.csv");
    writeFile(target, "earlier capture\r\n");
    CFile holder;
    ASSERT_TRUE(holder.Open(target, CFile::modeWrite | CFile::shareExclusive));

    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(target, flags, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(error.m_strFileName, target);

    holder.Close();  // (on Windows nobody may read the file while it is held)
    EXPECT_EQ(readAll(target), "earlier capture\r\n") << "not truncated before the refusal";
#ifndef _WIN32
    // A lock taken by another program the same way (flock) counts as well.
    int other = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_FALSE(file.Open(target, flags, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    ::close(other);
#endif
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"Quorvel.csv"});

    ASSERT_TRUE(file.Open(target, flags)) << "free again once released";
    file.Close();
    EXPECT_EQ(readAll(target), "");
}

INSTANTIATE_TEST_SUITE_P(Table, LockedFile, ::testing::Values(kCaptureFlags, kReplaceFlags),
                         [](const auto& info) {
                             return std::string(info.param == kReplaceFlags ? "Replacing"
                                                                            : "Plain");
                         });

// ---- replacing on close -----------------------------------------------------------------------

TEST_F(FileTest, AReplacementShowsOnlyOnceClosedAndKeepsTheEarlierFileUntilThen) {
    const std::string target = path("Quorvel.csv");
    writeFile(target, "earlier capture\r\n");
#ifdef _WIN32
    // Here the earlier file is held without sharing until it is replaced: no reader opens it
    // meanwhile, and another capture is refused.
    const std::uint64_t earlier = quorvel::test::fileIdOf(target);
    ASSERT_NE(earlier, 0u);
    const int fds = openDescriptors();
    CFile file;
    ASSERT_TRUE(file.Open(target, kReplaceFlags));
    EXPECT_EQ(file.GetFilePath(), target);
    const std::string block(200000, 'z');  // beyond the buffer: partly written before Close
    file.Write(block.data(), static_cast<UINT>(block.size()));
    EXPECT_EQ(readAll(target), "") << "no reader opens it, and none sees a capture half written";
    CFile other;
    CFileException error;
    EXPECT_FALSE(other.Open(target, kReplaceFlags, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    file.Write("end\r\n", 5);
    file.Close();

    EXPECT_EQ(readAll(target), block + "end\r\n");
    EXPECT_NE(quorvel::test::fileIdOf(target), earlier) << "a new file took the name at once";
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"Quorvel.csv"}) << "no sibling left";
    EXPECT_EQ(openDescriptors(), fds);
#else
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat earlier {};
    ASSERT_EQ(::stat(target.c_str(), &earlier), 0);
    const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);  // a script reading it
    const int fds = openDescriptors();

    CFile file;
    ASSERT_TRUE(file.Open(target, kReplaceFlags));
    EXPECT_EQ(file.GetFilePath(), target);
    const std::string block(200000, 'z');  // beyond the buffer: partly written before Close
    file.Write(block.data(), static_cast<UINT>(block.size()));
    EXPECT_EQ(readAll(target), "earlier capture\r\n") << "no reader sees a capture half written";
    file.Write("end\r\n", 5);
    file.Close();

    EXPECT_EQ(readAll(target), block + "end\r\n");
    struct stat now {};
    ASSERT_EQ(::stat(target.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, earlier.st_ino) << "a new file took the name at once";
    EXPECT_EQ(now.st_mode & 07777, earlier.st_mode & 07777) << "the permissions are kept";
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"Quorvel.csv"}) << "no sibling left";
    EXPECT_EQ(openDescriptors(), fds);
    char first[8] = {};
    EXPECT_EQ(::read(reader, first, 7), 7);
    EXPECT_EQ(std::string(first), "earlier") << "a reader that had it open keeps the earlier file";
    ::close(reader);
#endif

    ASSERT_TRUE(file.Open(path("new.csv"), kReplaceFlags)) << "a file that did not exist";
    file.Write("n", 1);
    file.Close();
    EXPECT_EQ(readAll(path("new.csv")), "n");
}

TEST_F(FileTest, AReplacementLeftWithoutCloseIsDroppedAndTheEarlierFileStays) {
    const std::string target = path("Quorvel.csv");
    writeFile(target, "earlier capture\r\n");
    const int fds = openDescriptors();
    {
        CFile file;
        ASSERT_TRUE(file.Open(target, kReplaceFlags));
        file.Write("1.000\r\n", 7);
    }
    EXPECT_EQ(readAll(target), "earlier capture\r\n");
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"Quorvel.csv"});
    EXPECT_EQ(openDescriptors(), fds);
}

TEST_F(FileTest, AReplacementThroughASymbolicLinkReplacesTheFileItPointsTo) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: making a symbolic link needs a privilege on Windows";
#else
    fs::create_directory(m_dir / "real");
    writeFile(m_dir / "real" / "capture.csv", "earlier");
    fs::create_symlink("real/capture.csv", m_dir / "Quorvel.csv");       // relative
    fs::create_symlink(m_dir / "real" / "new.csv", m_dir / "dangling");  // to a missing file
    CFile file;
    ASSERT_TRUE(file.Open(path("Quorvel.csv"), kReplaceFlags));
    EXPECT_EQ(file.GetFilePath(), path("Quorvel.csv")) << "the name the operator knows";
    file.Write("new", 3);
    file.Close();
    EXPECT_TRUE(fs::is_symlink(m_dir / "Quorvel.csv")) << "the link stays a link";
    EXPECT_EQ(readAll(m_dir / "real" / "capture.csv"), "new");

    ASSERT_TRUE(file.Open(path("dangling"), kReplaceFlags));
    file.Write("d", 1);
    file.Close();
    EXPECT_TRUE(fs::is_symlink(m_dir / "dangling"));
    EXPECT_EQ(readAll(m_dir / "real" / "new.csv"), "d");
    EXPECT_EQ(namesIn(m_dir / "real"), (std::set<std::string>{"capture.csv", "new.csv"}));
#endif
}

TEST_F(FileTest, AWritableFileInAFolderThatTakesNoNewFileIsRewrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: folder permission bits and fork";
#else
    // Such a folder refuses the sibling; the file itself still takes the capture. Permission bits
    // do not stop root, so the open runs in a child that drops to an unprivileged user.
    const std::string target = path("Quorvel.csv");
    writeFile(target, "earlier capture\r\n");
    fs::permissions(target, fs::perms::all);
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    const std::string report = inChild([&]() -> std::string {
        if (isRoot() && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return "SKIP: cannot drop to an unprivileged user";
        }
        CFile file;
        CFileException error;
        if (!file.Open(target, kReplaceFlags, &error)) return "refused: " + error.ErrorMessage();
        file.Write("new\r\n", 5);
        file.Close();
        return "";
    });
    fs::permissions(m_dir, fs::perms::owner_all);
    if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
    EXPECT_EQ(readAll(target), "new\r\n");
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"Quorvel.csv"});
#endif
}

TEST_F(FileTest, OpeningAnOpenFileFails) {
    CFile file;
    ASSERT_TRUE(file.Open(path("a.csv"), kCaptureFlags));
    EXPECT_FALSE(file.Open(path("b.csv"), kCaptureFlags));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), path("a.csv"));
}

// ---- write and close failures -----------------------------------------------------------------

// A full file system, for real: a small one mounted in a child's own mount namespace and filled.
// The same capture is written plainly and as a replacement; with the replacement the earlier
// capture survives whole.
class FullFileSystem : public FileTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(FullFileSystem, RaisesDiskFullWithThePathClosesAndKeepsWhatTheModePromises) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a small file system mounted in a mount namespace";
#else
    const UINT flags = GetParam();
    const bool replacing = flags == kReplaceFlags;
    const fs::path at = m_dir / "small";
    fs::create_directory(at);
    const std::string earlier = "earlier capture\r\n";
    const std::string report = inChild([&]() -> std::string {
        if (std::string e = fullFileSystemAt(at, earlier); !e.empty()) return e;
        const std::string target = (at / "Quorvel.csv").string();
        const int fds = openDescriptors();
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "; ";
        };
        {
            CFile file;
            CFileException error;
            if (!file.Open(target, flags, &error)) return "open refused: " + error.ErrorMessage();
            const std::string line = "-10.000\r\n";
            bool raised = false;
            std::size_t writes = 0;
            try {
                // More than the buffer: the write that fills it raises, not only the Close.
                for (; writes < 100000; ++writes) {
                    file.Write(line.data(), static_cast<UINT>(line.size()));
                }
                file.Close();
            } catch (const CFileException& e) {
                raised = true;
                expect(e.m_cause == CFileException::diskFull && e.m_lOsError == ENOSPC,
                       "cause " + std::to_string(e.m_cause) + " errno " +
                           std::to_string(e.m_lOsError));
                expect(e.ErrorMessage() == "Disk full while accessing " + target + ".",
                       e.ErrorMessage());
            }
            expect(raised, "the write or close must raise");
            expect(writes * line.size() <= 64u * 1024u, "more than a buffer held back");
        }
        expect(openDescriptors() == fds, "descriptors left open");
        if (replacing) {
            expect(readAll(target) == earlier,
                   "earlier capture lost: " + readAll(target).substr(0, 40));
            expect(namesIn(at) == std::set<std::string>{"Quorvel.csv", "filler"},
                   "a sibling was left");
        } else {
            expect(readAll(target).size() < 9000u, "more than the file system holds?");
        }
        // Room again: the next capture goes through.
        fs::remove(at / "filler");
        CFile again;
        if (!again.Open(target, flags)) return problems + "no open after the space came back";
        again.Write("0.500\r\n", 7);
        again.Close();
        expect(readAll(target) == "0.500\r\n", "next capture not whole");
        return problems;
    });
    if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, FullFileSystem, ::testing::Values(kCaptureFlags, kReplaceFlags),
                         [](const auto& info) {
                             return std::string(info.param == kReplaceFlags ? "Replacing"
                                                                            : "Plain");
                         });

// The file-size limit (ulimit -f), for real, in a child: the write fails with EFBIG and is
// raised like any failure, instead of the limit's signal ending the process; with the
// replacement the earlier capture stays.
TEST_F(FileTest, TheFileSizeLimitRaisesInsteadOfEndingTheProcess) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the file-size limit (setrlimit) and its signal";
#else
    const std::string target = path("Quorvel.csv");
    writeFile(target, "earlier capture\r\n");
    const std::string report = inChild([&]() -> std::string {
        quorvel::ignoreWriteSignals();
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "SKIP: cannot set the file-size limit";
        const std::string capture(7327, '1');  // a capture of 1000 values
        CFile file;
        if (!file.Open(target, kReplaceFlags)) return "open refused";
        try {
            file.Write(capture.data(), static_cast<UINT>(capture.size()));
            file.Close();
            return "no failure raised";
        } catch (const CFileException& e) {
            if (e.m_lOsError != EFBIG) return "errno " + std::to_string(e.m_lOsError);
            if (e.ErrorMessage() != "A general error occurred while accessing " + target + ".") {
                return e.ErrorMessage();
            }
        }
        if (readAll(target) != "earlier capture\r\n") return "earlier capture lost";
        if (namesIn(m_dir) != std::set<std::string>{"Quorvel.csv"}) return "a sibling was left";
        return "";
    });
    if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "") << "the process must survive the limit";
#endif
}

// A pipe whose reader has gone: the write fails with EPIPE instead of the signal ending the
// process (the file class refuses pipes; anything else the program writes gets the same).
TEST(WriteSignals, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: SIGPIPE";
#else
    const std::string report = inChild([]() -> std::string {
        quorvel::ignoreWriteSignals();
        int p[2];
        if (::pipe(p) != 0) return "no pipe";
        ::close(p[0]);
        const ssize_t n = ::write(p[1], "x", 1);
        return n == -1 && errno == EPIPE ? "" : "write gave " + std::to_string(n);
    });
    EXPECT_EQ(report, "");
#endif
}

TEST_F(FileTest, HardwareErrorRaisesHardIO) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: /proc/version as a failing device";
#else
    // Writing to /proc/version fails with EIO, the nearest thing to a failing disk.
    const std::string target = path("Quorvel.csv");
    fs::create_symlink("/proc/version", target);
    CFile file;
    if (!file.Open(target, kCaptureFlags)) GTEST_SKIP() << "/proc/version cannot be opened here";
    file.Write("x", 1);
    try {
        file.Close();
        FAIL() << "Close must raise";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::hardIO);
        EXPECT_EQ(e.ErrorMessage(), "Hardware I/O error while accessing " + target + ".");
    }
    EXPECT_FALSE(file.IsOpen());
#endif
}

TEST_F(FileTest, WritingAClosedFileRaises) {
    CFile file;
    EXPECT_THROW(file.Write("x", 1), CFileException);
}

// ---- causes and texts -------------------------------------------------------------------------

// What the system reports in each situation a file operation meets, and the cause the operator
// is shown for it.
struct ErrnoCase {
    const char* situation;
    int err;
    int cause;
};

// (On Windows the C runtime's codes: what only POSIX systems report is left out there.)
TEST(FileException, CauseFromErrno) {
    const ErrnoCase cases[] = {
        {"no error", 0, CFileException::none},
        {"the disk is full", ENOSPC, CFileException::diskFull},
#ifndef _WIN32
        {"the user's disk quota is used up", EDQUOT, CFileException::diskFull},
#endif
        {"the device failed to read or write", EIO, CFileException::hardIO},
        {"no permission on the file or its folder", EACCES, CFileException::accessDenied},
        {"an operation the file's attributes forbid", EPERM, CFileException::accessDenied},
        {"the name is a folder", EISDIR, CFileException::accessDenied},
        {"a read-only file system", EROFS, CFileException::accessDenied},
#ifndef _WIN32
        {"the file is a program that is running", ETXTBSY, CFileException::accessDenied},
#endif
        {"no such file or folder", ENOENT, CFileException::fileNotFound},
        {"a part of the path is not a folder", ENOTDIR, CFileException::badPath},
        {"the name is too long", ENAMETOOLONG, CFileException::badPath},
#ifndef _WIN32
        {"the path loops through symbolic links", ELOOP, CFileException::badPath},
#endif
        {"the process's open files are used up", EMFILE, CFileException::tooManyOpenFiles},
        {"the system's open files are used up", ENFILE, CFileException::tooManyOpenFiles},
        {"a handle that is not open", EBADF, CFileException::invalidFile},
#ifndef _WIN32
        {"another program holds the file's lock", EWOULDBLOCK, CFileException::sharingViolation},
        {"no lock can be had", ENOLCK, CFileException::lockViolation},
#endif
        {"anything else: a bad argument", EINVAL, CFileException::genericException},
        {"anything else: the file-size limit", EFBIG, CFileException::genericException},
        {"anything else: a pipe nobody reads", EPIPE, CFileException::genericException},
    };
    for (const ErrnoCase& c : cases) {
        EXPECT_EQ(CFileException::CauseFromErrno(c.err), c.cause)
            << c.situation << " (errno " << c.err << ")";
    }
}

TEST(FileException, EveryCauseHasItsOwnTextWithThePath) {
    const std::string path = J("/tmp/キャプチャ.csv");
    std::set<std::string> texts;
    const int causes[] = {CFileException::none,
                          CFileException::genericException,
                          CFileException::fileNotFound,
                          CFileException::badPath,
                          CFileException::tooManyOpenFiles,
                          CFileException::accessDenied,
                          CFileException::invalidFile,
                          CFileException::hardIO,
                          CFileException::sharingViolation,
                          CFileException::lockViolation,
                          CFileException::diskFull};
    for (int cause : causes) {
        std::string text = CFileException(cause, 0, path).ErrorMessage();
        const std::string tail = " while accessing " + path + ".";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        EXPECT_TRUE(texts.insert(text).second) << "duplicate text: " << text;
    }
    EXPECT_EQ(CFileException(CFileException::diskFull, ENOSPC, "/x/Quorvel.csv").ErrorMessage(),
              "Disk full while accessing /x/Quorvel.csv.");
    EXPECT_EQ(CFileException(CFileException::accessDenied, EACCES, "").ErrorMessage(),
              "Access denied while accessing an unnamed file.");
}

}  // namespace

// ---- a replacement made later, on another thread ------------------------------------------------

namespace {

TEST_F(FileTest, AFinishedReplacementShowsOnlyOnceCommittedAndAFailedOneKeepsTheEarlierFile) {
    const std::string target = path("Quorvel.csv");
    writeFile(target, "earlier\r\n");
    CFileReplacement replacement;
    {
        CFile file;
        ASSERT_TRUE(file.Open(target, kReplaceFlags));
        file.Write("new\r\n", 5);
        replacement = file.Finish();
        EXPECT_FALSE(file.IsOpen());
    }
#ifdef _WIN32
    EXPECT_EQ(readAll(target), "") << "the earlier file is held without sharing until then";
#else
    EXPECT_EQ(readAll(target), "earlier\r\n");
#endif
    replacement.Commit();
    EXPECT_EQ(readAll(target), "new\r\n");
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"Quorvel.csv"});
#ifndef _WIN32  // the held file cannot be removed on Windows

    // The name taken meanwhile by a folder that holds a file: the rename fails, the sibling goes.
    {
        CFile file;
        ASSERT_TRUE(file.Open(target, kReplaceFlags));
        file.Write("lost\r\n", 6);
        replacement = file.Finish();
    }
    fs::remove(target);
    fs::create_directory(target);
    writeFile(path("Quorvel.csv/inside"), "x");
    try {
        replacement.Commit();
        ADD_FAILURE() << "a failed rename must raise";
    } catch (const CFileException& error) {
        EXPECT_NE(error.m_cause, CFileException::none);
        EXPECT_EQ(error.m_strFileName, quorvel::cp932FromUtf8(target));
    }
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"Quorvel.csv"}) << "no sibling left";
#endif
}

// A single file bound over the capture's name (as containers do): a rename over a mount point
// fails with EBUSY, so the capture is rewritten in place from its flushed sibling.
TEST_F(FileTest, ANameThatCannotBeReplacedIsRewrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a bind mount over a file";
#else
    const std::string target = path("Quorvel.csv");
    const std::string source = path("bound.csv");
    writeFile(target, "earlier capture\r\n");
    writeFile(source, "earlier capture\r\n");
    const std::string report = inChild([&]() -> std::string {
        if (!isRoot()) return "SKIP: a bind mount needs root";
        if (::unshare(CLONE_NEWNS) != 0) return "SKIP: no mount namespace here";
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "SKIP: cannot bind a file";
        }
        CFile file;
        CFileException error;
        if (!file.Open(target, kReplaceFlags, &error)) return "refused: " + error.ErrorMessage();
        file.Write("new\r\n", 5);
        try {
            file.Close();
        } catch (const CFileException& e) {
            return "raised: " + e.ErrorMessage();
        }
        return "";
    });
    if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
    // The bound file is the one that took the capture; nothing else was left.
    EXPECT_EQ(readAll(source), "new\r\n");
    EXPECT_EQ(namesIn(m_dir), (std::set<std::string>{"Quorvel.csv", "bound.csv"}));
#endif
}

// ---- the archive's files ----------------------------------------------------------------------

TEST_F(FileTest, ANewFileIsNamedOnlyWholeAndNeverOverAnother) {
    const std::string copy = path("copy.csv");
    EXPECT_EQ(quorvel::writeNewFileDurably(copy, "whole\r\n"), 0);
    EXPECT_EQ(readAll(copy), "whole\r\n");
    EXPECT_EQ(quorvel::writeNewFileDurably(copy, "other\r\n"), EEXIST);
    EXPECT_EQ(readAll(copy), "whole\r\n");
#ifdef _WIN32
    EXPECT_EQ(namesIn(m_dir), (std::set<std::string>{"copy.csv"}));  // links need a privilege
#else
    fs::create_symlink("nowhere", path("dangling.csv"));
    EXPECT_EQ(quorvel::writeNewFileDurably(path("dangling.csv"), "x"), EEXIST)
        << "a dangling link is a taken name too";
    EXPECT_EQ(namesIn(m_dir), (std::set<std::string>{"copy.csv", "dangling.csv"}));
#endif
}

TEST_F(FileTest, AnAppendedFileMustBeARegularFileNotALinkNorAPipe) {
    struct Row {
        const char* what;
        std::function<void(const std::string&)> make;
        int expected;
    };
    const std::string outside = path("outside.csv");
    writeFile(outside, "not ours\r\n");
    const Row rows[] = {
#ifndef _WIN32  // FIFOs and symbolic links
        {"a FIFO nobody reads", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         quorvel::kNotARegularFile},
        {"a link to a file elsewhere",
         [&](const std::string& p) { fs::create_symlink(outside, p); }, quorvel::kLinkRefused},
        {"a link to a FIFO",
         [&](const std::string& p) {
             ::mkfifo(path("fifo").c_str(), 0600);
             fs::create_symlink(path("fifo"), p);
         },
         quorvel::kLinkRefused},
#endif
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, EISDIR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string index = path("index.csv");
        std::error_code ignored;
        fs::remove_all(index, ignored);
        fs::remove(path("fifo"), ignored);
        row.make(index);
        EXPECT_EQ(quorvel::appendToFileDurably(index, "header\r\n", "line\r\n"), row.expected);
    }
    EXPECT_EQ(readAll(outside), "not ours\r\n");

    std::error_code ignored;
    fs::remove_all(path("index.csv"), ignored);
    EXPECT_EQ(quorvel::appendToFileDurably(path("index.csv"), "header\r\n", "one\r\n"), 0);
    EXPECT_EQ(quorvel::appendToFileDurably(path("index.csv"), "header\r\n", "two\r\n"), 0);
    EXPECT_EQ(readAll(path("index.csv")), "header\r\none\r\ntwo\r\n");
}

// The archive's index: each append lands after every earlier line, never over the start.
TEST_F(FileTest, EveryAppendLandsAfterTheEarlierLines) {
    const std::string index = path("index.csv");
    const std::string lines[] = {"1,first.csv\r\n", "2,the-second.csv\r\n", "3,3rd.csv\r\n"};
    std::string expected = "number,file\r\n";
    for (const std::string& line : lines) {
        ASSERT_EQ(quorvel::appendToFileDurably(index, "number,file\r\n", line), 0) << line;
        expected += line;
        EXPECT_EQ(readAll(index), expected) << "after appending " << line;
    }
    EXPECT_EQ(namesIn(m_dir), std::set<std::string>{"index.csv"});
}

TEST_F(FileTest, OnlyTheProgramsOwnOldSiblingsAreRemoved) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    auto make = [&](const std::string& name, bool aged) {
        writeFile(path(name), "x");
        if (aged) fs::last_write_time(path(name), old);
    };
#ifdef _WIN32
    // This system's siblings are "~<name>.<process>.<counter>.tmp".
    make("~index.csv.123.4.tmp", true);            // ours, old: goes
    make("~index.csv.123.5.tmp", false);           // ours, being written now: stays
    make("~index.csv.x.4.tmp", true);              // not our pattern
    make("index.csv.123.4.tmp", true);             // no tilde
    make("~.123.4.tmp", true);                     // no name
    fs::create_directory(path("~a.csv.9.9.tmp"));  // a folder of that name: not ours
    EXPECT_EQ(quorvel::removeStaleSiblings(m_dir.string(), std::chrono::seconds(60)), 1);
    EXPECT_EQ(namesIn(m_dir),
              (std::set<std::string>{"~index.csv.123.5.tmp", "~index.csv.x.4.tmp",
                                     "index.csv.123.4.tmp", "~.123.4.tmp", "~a.csv.9.9.tmp"}));
#else
    make(".quorvel-123-4.tmp", true);         // ours, old: goes
    make(".quorvel-123-5.tmp", false);        // ours, being written now: stays
    make(".quorvel-x-4.tmp", true);           // not our pattern
    make("quorvel-20261222-074501.123.csv", true);
    make(".other-123-4.tmp", true);
    fs::create_directory(path(".quorvel-9-9.tmp"));  // a folder of that name: not ours
    fs::create_symlink(path("quorvel-20261222-074501.123.csv"), path(".quorvel-7-7.tmp"));
    EXPECT_EQ(quorvel::removeStaleSiblings(m_dir.string(), std::chrono::seconds(60)), 1);
    EXPECT_EQ(namesIn(m_dir),
              (std::set<std::string>{".quorvel-123-5.tmp", ".quorvel-x-4.tmp",
                                     "quorvel-20261222-074501.123.csv", ".other-123-4.tmp",
                                     ".quorvel-9-9.tmp", ".quorvel-7-7.tmp"}));
#endif
}

}  // namespace
