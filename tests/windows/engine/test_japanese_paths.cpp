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
