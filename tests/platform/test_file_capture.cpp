#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using quorvel::test::TempDir;

namespace {

constexpr UINT kCaptureFlags = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
int openDescriptors() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}
bool isRoot() { return geteuid() == 0; }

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
    EXPECT_EQ(file.GetFilePath(), J(path(utf8Name))) << "absolute, CP932";
    file.Write("a", 1);
    file.Close();
    EXPECT_EQ(readAll(m_dir / utf8Name), "a") << "the file system sees the UTF-8 name";

    fs::create_directory(m_dir / "sub");
    ASSERT_TRUE(file.Open("sub/./../dots.csv", kCaptureFlags));
    EXPECT_EQ(file.GetFilePath(), path("dots.csv")) << "dots removed by their spelling";
    file.Close();
}

TEST_F(FileTest, SymlinksAreNotResolvedInTheFullPath) {
    fs::create_directory(m_dir / "real");
    fs::create_directory_symlink(m_dir / "real", m_dir / "link");
    CFile file;
    ASSERT_TRUE(file.Open(path("link/Quorvel.csv"), kCaptureFlags));
    EXPECT_EQ(file.GetFilePath(), path("link/Quorvel.csv"));
    file.Close();
    EXPECT_TRUE(fs::exists(m_dir / "real" / "Quorvel.csv"));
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

const OpenFailureRow kOpenFailures[] = {
    {"a directory of that name",
     [](const fs::path& dir, std::string*) {
         fs::create_directory(dir / "Quorvel.csv");
         return (dir / "Quorvel.csv").string();
     },
     CFileException::accessDenied},
    {"a read-only file",
     [](const fs::path& dir, std::string* skip) -> std::string {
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
     [](const fs::path& dir, std::string*) {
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
     CFileException::fileNotFound},
    {"a file used as a folder",
     [](const fs::path& dir, std::string*) {
         writeFile(dir / "plain", "x");
         return (dir / "plain" / "Quorvel.csv").string();
     },
     CFileException::badPath},
    {"a name longer than the system takes",
     [](const fs::path& dir, std::string*) { return (dir / std::string(300, 'n')).string(); },
     CFileException::badPath},
    {"a pipe nobody reads (must not block)",
     [](const fs::path& dir, std::string*) {
         mkfifo((dir / "fifo").c_str(), 0666);
         return (dir / "fifo").string();
     },
     CFileException::genericException},
};

class OpenFailures : public FileTest, public ::testing::WithParamInterface<OpenFailureRow> {};

TEST_P(OpenFailures, ReportFalseWithCauseAndFullPath) {
    std::string skip;
    const std::string name = GetParam().setUp(m_dir, &skip);
    if (name.empty()) GTEST_SKIP() << skip;
    const int fds = openDescriptors();
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(name, kCaptureFlags, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, GetParam().cause) << "errno " << error.m_lOsError;
    EXPECT_EQ(error.m_strFileName, name);
    EXPECT_NE(error.m_lOsError, 0);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_FALSE(file.Open(name, kCaptureFlags)) << "no error record needed";
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFailures, ::testing::ValuesIn(kOpenFailures));

TEST_F(FileTest, AFileLockedElsewhereIsRefusedAndKeepsItsContent) {
    const std::string target = path("Quorvel.csv");
    writeFile(target, "earlier capture\r\n");
    CFile holder;
    ASSERT_TRUE(holder.Open(target, CFile::modeWrite | CFile::shareExclusive));

    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(target, kCaptureFlags, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(error.m_strFileName, target);
    EXPECT_EQ(readAll(target), "earlier capture\r\n") << "not truncated before the refusal";

    // A lock taken by another program the same way (flock) counts as well.
    holder.Close();
    int other = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_FALSE(file.Open(target, kCaptureFlags, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    ::close(other);

    ASSERT_TRUE(file.Open(target, kCaptureFlags)) << "free again once released";
    file.Close();
    EXPECT_EQ(readAll(target), "");
}

TEST_F(FileTest, OpeningAnOpenFileFails) {
    CFile file;
    ASSERT_TRUE(file.Open(path("a.csv"), kCaptureFlags));
    EXPECT_FALSE(file.Open(path("b.csv"), kCaptureFlags));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), path("a.csv"));
}

// ---- write and close failures -----------------------------------------------------------------

TEST_F(FileTest, FullDiskRaisesAtCloseWithThePathAndStillCloses) {
    const std::string target = path("Quorvel.csv");
    fs::create_symlink("/dev/full", target);
    const int fds = openDescriptors();
    CFile file;
    ASSERT_TRUE(file.Open(target, kCaptureFlags));
    file.Write("0.500\r\n", 7);  // held in the buffer
    try {
        file.Close();
        FAIL() << "Close must raise";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
        EXPECT_EQ(e.m_lOsError, ENOSPC);
        EXPECT_EQ(e.m_strFileName, target);
        EXPECT_EQ(e.ErrorMessage(), "Disk full while accessing " + target + ".");
    }
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(openDescriptors(), fds);
}

TEST_F(FileTest, FullDiskRaisesAtTheWriteThatFillsTheBuffer) {
    const std::string target = path("Quorvel.csv");
    fs::create_symlink("/dev/full", target);
    const int fds = openDescriptors();
    {
        CFile file;
        ASSERT_TRUE(file.Open(target, kCaptureFlags));
        std::string line = "-10.000\r\n";
        int writes = 0;
        try {
            for (; writes < 100000; ++writes)
                file.Write(line.data(), static_cast<UINT>(line.size()));
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
            EXPECT_EQ(e.m_strFileName, target);
        }
        EXPECT_LT(writes, 100000) << "a write must raise";
        EXPECT_LE(writes * line.size(), 64U * 1024U) << "no more than a buffer is held back";
        // The handler is left by the exception: the destructor closes without raising.
    }
    EXPECT_EQ(openDescriptors(), fds);
}

TEST_F(FileTest, ADeviceIsNotLockedAgainstOthers) {
    // A device is one inode for the whole system: two holders (two programs, or two tests running
    // at once) must both be able to open it, while a regular file stays exclusive.
    CFile first;
    CFile second;
    ASSERT_TRUE(first.Open("/dev/null", kCaptureFlags));
    EXPECT_TRUE(second.Open("/dev/null", kCaptureFlags));
    first.Write("x", 1);
    second.Write("y", 1);
    first.Close();
    second.Close();
}

TEST_F(FileTest, HardwareErrorRaisesHardIO) {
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
}

TEST_F(FileTest, WritingAClosedFileRaises) {
    CFile file;
    EXPECT_THROW(file.Write("x", 1), CFileException);
}

// ---- causes and texts -------------------------------------------------------------------------

struct ErrnoRow {
    int err;
    int cause;
};

TEST(FileException, CauseFromErrno) {
    const ErrnoRow rows[] = {
        {0, CFileException::none},
        {ENOSPC, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},
        {EIO, CFileException::hardIO},
        {EACCES, CFileException::accessDenied},
        {EPERM, CFileException::accessDenied},
        {EISDIR, CFileException::accessDenied},
        {EROFS, CFileException::accessDenied},
        {ENOENT, CFileException::fileNotFound},
        {ENOTDIR, CFileException::badPath},
        {ENAMETOOLONG, CFileException::badPath},
        {ELOOP, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles},
        {ENFILE, CFileException::tooManyOpenFiles},
        {EBADF, CFileException::invalidFile},
        {EWOULDBLOCK, CFileException::sharingViolation},
        {ENOLCK, CFileException::lockViolation},
        {ESPIPE, CFileException::badSeek},
        {EINVAL, CFileException::genericException},
    };
    for (const ErrnoRow& row : rows) {
        EXPECT_EQ(CFileException::CauseFromErrno(row.err), row.cause) << "errno " << row.err;
    }
}

TEST(FileException, EveryCauseHasItsOwnTextWithThePath) {
    const std::string path = J("/tmp/キャプチャ.csv");
    std::set<std::string> texts;
    for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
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
