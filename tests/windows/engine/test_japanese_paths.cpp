// Settings and paths with Japanese names under the ANSI code page 932 (the test runs under Wine
// with LANG=ja_JP.UTF-8): the archive in a Japanese folder, one of them ending in 表, whose second
// byte in CP932 is 0x5C, the path separator's byte; a playback file with a Japanese name. The
// settings come from the environment as the program reads them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/simulated_board.h"
#include "engine/capture_archive.h"
#include "platform/text_codec.h"
#include "tests/support/temp_dir.h"

extern "C" __declspec(dllimport) unsigned __stdcall GetACP();

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Sets (or with an empty value, removes) a variable as the C library's wide environment holds it.
class ScopedWideVariable {
public:
    ScopedWideVariable(const std::wstring& name, const std::wstring& value) : m_name(name) {
        _wputenv((name + L"=" + value).c_str());
    }
    ~ScopedWideVariable() { _wputenv((m_name + L"=").c_str()); }

private:
    std::wstring m_name;
};

std::vector<std::wstring> namesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().wstring());
    }
    return names;
}

class JapanesePaths : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), 932u) << "these tests need the ANSI code page 932 (LANG=ja_JP.UTF-8)";
    }
    TempCwd cwd{"quorvel-japanese"};
};

TEST_F(JapanesePaths, TheArchiveGoesIntoAJapaneseFolderWhole) {
    const std::string bytes = cp932FromUtf8("ポストトリガ開始位置：1\r\n") + "0.000\r\n11.000\r\n";
    const std::vector<float> values{0.0f, 11.0f};
    struct Row {
        const char* description;
        const wchar_t* folder;
    };
    for (const Row& row :
         {Row{"katakana", L"アーカイブ"}, Row{"ending in a 0x5C trail byte", L"アーカイブ表"},
          Row{"a folder below a Japanese one", L"検査\\表"}}) {
        SCOPED_TRACE(row.description);
        const ScopedWideVariable setting(L"QUORVEL_ARCHIVE", row.folder);
        auto archive = CaptureArchive::fromEnvironment();
        ASSERT_TRUE(archive.has_value());
        EXPECT_EQ(archive->settings().folder.wstring(), row.folder);
        const CaptureRecord record{
            bytes, std::chrono::system_clock::now(), 1, values, 10.0f, -10.0f, 50};
        fs::path copy;
        const auto line = archive->archive(record, &copy);
        EXPECT_FALSE(line.has_value()) << (line ? utf8FromCp932(*line) : "");
        EXPECT_EQ(copy.parent_path().wstring(), row.folder);
        std::ifstream in(copy, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
        const std::vector<std::wstring> names = namesIn(row.folder);
        EXPECT_EQ(names.size(), 3u) << "the copy, its picture and index.csv";
        EXPECT_TRUE(fs::is_regular_file(fs::path(row.folder) / L"index.csv"));
    }
    // Nothing landed beside the folders under a garbled name.
    std::vector<std::wstring> top = namesIn(".");
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::wstring>{L"アーカイブ", L"アーカイブ表", L"検査"}));
}

// Three limit-overs in a row: index.csv keeps its header line and one whole line per limit-over,
// in order (each append lands at the end, never over the file's start).
TEST_F(JapanesePaths, TheIndexKeepsItsHeaderAndALineForEveryLimitOver) {
    const ScopedWideVariable setting(L"QUORVEL_ARCHIVE", L"アーカイブ表");
    auto archive = CaptureArchive::fromEnvironment();
    ASSERT_TRUE(archive.has_value());
    std::vector<std::string> copies;
    const auto start = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i) {
        // Blocks of different lengths, so that lines of different lengths follow each other.
        const std::vector<float> values(static_cast<std::size_t>(2 + 500 * i), 11.0f);
        std::string bytes = cp932FromUtf8("ポストトリガ開始位置：0\r\n");
        for (std::size_t v = 0; v < values.size(); ++v) bytes += "11.000\r\n";
        fs::path copy;
        const auto line = archive->archive(
            CaptureRecord{bytes, start + std::chrono::seconds(i), 0, values, 10.0f, -10.0f, 50},
            &copy);
        ASSERT_FALSE(line.has_value()) << utf8FromCp932(*line);
        copies.push_back(copy.filename().string());
    }
    std::ifstream in(fs::path(L"アーカイブ表") / L"index.csv", std::ios::binary);
    const std::string index(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = index.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
        lines.push_back(index.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 4u) << index;
    EXPECT_TRUE(index.ends_with("\r\n")) << "nothing after the last line";
    EXPECT_EQ(lines[0].find(".csv"), std::string::npos) << "the header first: " << lines[0];
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(lines[static_cast<std::size_t>(i) + 1].find(copies[static_cast<std::size_t>(i)]),
                  std::string::npos)
            << "line " << i + 2 << ": " << lines[static_cast<std::size_t>(i) + 1];
    }
}

TEST_F(JapanesePaths, AFailureNamesTheJapaneseFolderInTheLog) {
    std::ofstream(fs::path(L"記録")) << "a file, not a folder";
    const ScopedWideVariable setting(L"QUORVEL_ARCHIVE", L"記録");
    auto archive = CaptureArchive::fromEnvironment();
    ASSERT_TRUE(archive.has_value());
    const std::vector<float> values{1.0f};
    const auto line = archive->archive(
        CaptureRecord{"x\r\n", std::chrono::system_clock::now(), 0, values, 10.0f, -10.0f, 50});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(utf8FromCp932(*line),
              "アーカイブの保存に失敗しました：フォルダを作成できません：記録：フォルダではありませ"
              "ん\r\n");
}

TEST_F(JapanesePaths, APlaybackFileWithAJapaneseNamePlaysBack) {
    std::ofstream(fs::path(L"データ表.csv"), std::ios::binary)
        << cp932FromUtf8("ポストトリガ開始位置：0\r\n") << "1.500\r\n2.500\r\n";
    const ScopedWideVariable setting(L"QUORVEL_SIGNAL", L"file=データ表.csv");
    SimulatedBoard board{SimulatedBoardOptions{
        .clock = std::make_shared<ManualClock>(),
        .poster = [](HWND, UINT, WPARAM, LPARAM) {},
        .signalSetting = std::nullopt,
        .faultSetting = std::nullopt,
    }};
    char name[] = "AIO000";
    std::int16_t id = -1;
    const std::int32_t result = board.init(name, &id);
    char text[256] = {};
    board.getErrorString(result, text);
    EXPECT_EQ(result, 0) << utf8FromCp932(text);
    board.exit(id);
}

}  // namespace
}  // namespace quorvel::test
