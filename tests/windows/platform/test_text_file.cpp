// CP932 through the system's code page 932, and the capture file through the system's files with
// no sharing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A pair that must convert in both directions without loss. Only characters written with the very
// code they are read from fit here; lossy input goes into OneWayCase and characters with two codes
// into DuplicateCase.
struct CodecCase {
    const char* description;
    std::string utf8;
    std::string cp932;
};

class Cp932 : public testing::TestWithParam<CodecCase> {};

TEST_P(Cp932, BothWays) {
    const CodecCase& c = GetParam();
    EXPECT_EQ(quorvel::cp932FromUtf8(c.utf8), c.cp932) << c.description;
    EXPECT_EQ(quorvel::utf8FromCp932(c.cp932), c.utf8) << c.description;
}

// In the kana row the second bytes of several characters fall in the ASCII range: ミ is 83 7E,
// whose 7E alone is a tilde. The row passes only if the bytes are taken in pairs, while the first
// row's single 5C and 7E stay backslash and tilde.
INSTANTIATE_TEST_SUITE_P(
    Table, Cp932,
    testing::Values(
        CodecCase{"ASCII, backslash and tilde as themselves", "a\\~\r\n", "a\\~\r\n"},
        CodecCase{"kana and kanji", "リミットオーバー",
                  "\x83\x8A\x83\x7E\x83\x62\x83\x67\x83\x49\x81\x5B\x83\x6F\x81\x5B"},
        CodecCase{"the Microsoft variants: wave dash, minus", "～－", "\x81\x60\x81\x7C"},
        CodecCase{"full-width colon and brackets", "：（）", "\x81\x46\x81\x69\x81\x6A"},
        CodecCase{"half-width katakana", "ｱｲ", "\xB1\xB2"}, CodecCase{"empty", "", ""}));

// A conversion that loses information, so it is checked in one direction only; toCp932 picks which
// converter gets the input.
struct OneWayCase {
    const char* description;
    std::string from;
    std::string to;
    bool toCp932;
};

class Cp932Replacement : public testing::TestWithParam<OneWayCase> {};

// What CP932 cannot hold becomes "?", once per character, and never a best-fit guess.
TEST_P(Cp932Replacement, IsAQuestionMark) {
    const OneWayCase& c = GetParam();
    EXPECT_EQ(c.toCp932 ? quorvel::cp932FromUtf8(c.from) : quorvel::utf8FromCp932(c.from), c.to)
        << c.description;
}

// Replacement counts characters, not bytes: C3 A9 gives one "?", and so do the four bytes F0 9F 98
// 80, although UTF-16 holds that character as two units. In the last row 0D cannot be a second
// byte, so 81 alone is replaced and the line end survives.
INSTANTIATE_TEST_SUITE_P(
    Table, Cp932Replacement,
    testing::Values(OneWayCase{"accented Latin letter", "caf\xC3\xA9", "caf?", true},
                    OneWayCase{"a character outside the basic plane", "a\xF0\x9F\x98\x80z", "a?z",
                               true},
                    OneWayCase{"a lead byte at the end", "ab\x81", "ab?", false},
                    OneWayCase{"a lead byte before a line end keeps the line end", "\x81\r\n",
                               "?\r\n", false}));

// A character reached through one of its CP932 codes. The field back equals cp932 when that code
// is already the preferred one, as in the first two rows of the table, and differs when writing
// moves the character to another code.
struct DuplicateCase {
    const char* description;
    std::string cp932;
    std::string utf8;
    std::string back;  // the code the character is written with
};

class Cp932Duplicates : public testing::TestWithParam<DuplicateCase> {};

// Characters with two codes read from either and are written with the one the system's code
// page prefers (the same as iconv's CP932, which the program's other build uses).
TEST_P(Cp932Duplicates, ReadFromEitherCodeAndWriteThePreferredOne) {
    const DuplicateCase& c = GetParam();
    EXPECT_EQ(quorvel::utf8FromCp932(c.cp932), c.utf8) << c.description;
    EXPECT_EQ(quorvel::cp932FromUtf8(c.utf8), c.back) << c.description;
}

// For example ED 40 reads as U+7E8A, which is then written as FA 5C, so reading and writing again
// changes the bytes but not the character.
INSTANTIATE_TEST_SUITE_P(
    Table, Cp932Duplicates,
    testing::Values(
        DuplicateCase{"NEC special: circled one", "\x87\x40", "\xE2\x91\xA0", "\x87\x40"},
        DuplicateCase{"IBM extension: small roman one", "\xFA\x40", "\xE2\x85\xB0", "\xFA\x40"},
        DuplicateCase{"NEC-selected IBM extension", "\xED\x40", "\xE7\xBA\x8A", "\xFA\x5C"},
        DuplicateCase{"approximately equal, NEC row", "\x87\x90", "\xE2\x89\x92", "\x81\xE0"},
        DuplicateCase{"not sign, NEC-selected row", "\xEE\xF9", "\xEF\xBF\xA2", "\x81\xCA"}));

// In C++20 u8string() yields char8_t, which does not convert to std::string, so the bytes are
// copied over one by one.
std::string utf8Of(const fs::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

using quorvel::test::readAll;

class FileTest : public testing::Test {
protected:
    quorvel::test::TempCwd cwd{"quorvel-file"};
    // Refers into cwd, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    const fs::path& folder = cwd.path();
};

constexpr UINT kCaptureFlags = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;

TEST_F(FileTest, WritesTheBytesExactlyAndTruncatesTheOldContent) {
    {
        std::ofstream old("Quorvel.csv", std::ios::binary);
        // Longer than the new content, so a file that was overwritten but not truncated would show
        // leftover x's at its end.
        old << std::string(5000, 'x');
    }
    CFile file;
    CFileException error;
    ASSERT_TRUE(file.Open("Quorvel.csv", kCaptureFlags, &error)) << error.m_cause;
    const std::string bytes = quorvel::cp932FromUtf8("ポストトリガ開始位置：500\r\n2.5\r\n");
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Close();
    EXPECT_EQ(readAll("Quorvel.csv"), bytes);
}

TEST_F(FileTest, AFileHeldOpenElsewhereIsASharingViolationAndKeepsItsContent) {
    {
        std::ofstream old("Quorvel.csv", std::ios::binary);
        old << "kept";
    }
    CFile holder;
    // Reading is enough for the holder: it is the exclusive sharing that shuts out the second
    // open.
    ASSERT_TRUE(holder.Open("Quorvel.csv", CFile::modeRead | CFile::shareExclusive));
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open("Quorvel.csv", kCaptureFlags, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(error.m_lOsError, 32);  // the system's own ERROR_SHARING_VIOLATION
    // The message carries the full path in CP932 although the file was opened by a relative name,
    // so the expected path is converted from the folder's UTF-8 form.
    EXPECT_EQ(error.ErrorMessage(), "Sharing violation while accessing " +
                                        quorvel::cp932FromUtf8(utf8Of(folder / "Quorvel.csv")) +
                                        ".");
    // The holder lets go before the content is read, since its exclusive sharing would refuse this
    // reader too. The text "kept" then proves that the refused open, despite modeCreate, did not
    // empty the file.
    holder.Close();
    EXPECT_EQ(readAll("Quorvel.csv"), "kept");
    // Once the other holder let go, the file opens again.
    EXPECT_TRUE(file.Open("Quorvel.csv", kCaptureFlags, &error));
    file.Close();
}

struct OpenFailure {
    const char* description;
    std::string name;  // CP932, relative to the test folder
    int cause;
};

// Takes the parameter through WithParamInterface because FileTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class OpenFailures : public FileTest, public testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, ReportTheCauseAndTheFullPath) {
    // Gives the row "folder" a real directory to run into. The directory "missing" is deliberately
    // not made, so that row fails on its path.
    fs::create_directories("folder");
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(GetParam().name, kCaptureFlags, &error)) << GetParam().description;
    EXPECT_EQ(error.m_cause, GetParam().cause) << GetParam().description;
    EXPECT_EQ(error.m_strFileName.empty(), GetParam().name.empty());
    EXPECT_FALSE(file.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailures,
    testing::Values(OpenFailure{"a folder", "folder", CFileException::accessDenied},
                    OpenFailure{"a file in a missing folder", "missing\\Quorvel.csv",
                                CFileException::badPath},
                    OpenFailure{"an empty name", "", CFileException::badPath}));

// In plain capture mode the destructor closes the file and what was written stays, unlike with
// kReplacing below, where leaving without Close discards it.
TEST_F(FileTest, WritingAClosedFileRaisesAndLeavingWithoutCloseKeepsTheBytes) {
    {
        CFile file;
        ASSERT_TRUE(file.Open("Quorvel.csv", kCaptureFlags));
        file.Write("kept\r\n", 6);
    }  // left without Close
    EXPECT_EQ(readAll("Quorvel.csv"), "kept\r\n");
    CFile closed;
    EXPECT_THROW(closed.Write("x", 1), CFileException);
}

}  // namespace

namespace {

// With modeReplaceOnClose the named file keeps its old content, or stays absent, until Close puts
// the new one in its place.
constexpr UINT kReplacing = kCaptureFlags | CFile::modeReplaceOnClose;

// Counts every entry directly in the folder, subfolders included, so a leftover temporary file
// shows up whatever its name is.
std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Another program holding the earlier capture open, sharing reading and writing with everyone: the
// replacement is refused at the open (the capture's open failure), not at the rename.
TEST_F(FileTest, AnEarlierFileHeldWithSharingIsRefusedAtTheOpen) {
    { std::ofstream("Quorvel.csv", std::ios::binary) << "earlier\r\n"; }
    CFile holder;
    ASSERT_TRUE(holder.Open("Quorvel.csv", CFile::modeRead));  // shares read and write
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open("Quorvel.csv", kReplacing, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    holder.Close();
    EXPECT_EQ(readAll("Quorvel.csv"), "earlier\r\n");
    EXPECT_EQ(filesIn(folder), 1u) << "no sibling file is left behind";
}

// Covers both states of the target: an existing file keeps its bytes when the writer is dropped
// after half its output, and a new name appears only once Close has run.
TEST_F(FileTest, AReplacingFileLeftWithoutCloseLeavesTheNamedFileAsItWas) {
    { std::ofstream("Quorvel.csv", std::ios::binary) << "earlier\r\n"; }
    {
        CFile file;
        ASSERT_TRUE(file.Open("Quorvel.csv", kReplacing));
        file.Write("half", 4);
    }
    EXPECT_EQ(readAll("Quorvel.csv"), "earlier\r\n");
    EXPECT_EQ(filesIn(folder), 1u);
    // A name that did not exist is made at Close only.
    CFile fresh;
    ASSERT_TRUE(fresh.Open("Neu.csv", kReplacing));
    EXPECT_FALSE(fs::exists("Neu.csv"));
    fresh.Close();
    EXPECT_TRUE(fs::exists("Neu.csv"));
}

// NUL is a device name in any folder and would normally open for writing, so the refusal has to
// come from the name or kind of the target. It is reported with the same cause as a folder.
TEST_F(FileTest, ADeviceIsRefusedBeforeItIsOpened) {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open("NUL", kCaptureFlags, &error));
    EXPECT_EQ(error.m_cause, CFileException::accessDenied);
}

}  // namespace
