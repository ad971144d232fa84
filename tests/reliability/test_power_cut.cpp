// The writer of tests/reliability/power_cut.sh: run by that script only (left out of discovery),
// into a folder on a file system whose block device the script copies right after, as a power cut
// would leave it. Writes a capture over an earlier one, the archive's copy, picture and index, and
// beside them a file written the plain way, without a flush, to show what a cut loses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/capture_archive.h"
#include "platform/file.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

TEST(PowerCutWriter, WritesACaptureAndItsArchiveThroughTheirFlushes) {
    const char* dir = std::getenv("QUORVEL_POWER_CUT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "run by tests/reliability/power_cut.sh";
    const fs::path folder(dir);
    std::string bytes = "header 500\r\n";
    std::vector<float> values;
    for (int i = 0; i < 1000; ++i) {
        bytes += "2.500\r\n";
        values.push_back(2.5f);
    }
    {
        CFile file;
        ASSERT_TRUE(file.Open((folder / "Quorvel.csv").string(),
                              CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive |
                                  CFile::modeReplaceOnClose));
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        CFileReplacement replacement = file.Finish();
        replacement.Commit();
    }
    CaptureArchive archive(ArchiveSettings{folder / "archive", 100, std::nullopt});
    fs::path copy;
    const auto failed = archive.archive(
        {bytes, std::chrono::system_clock::now(), 500, values, 10.0f, -10.0f, 50}, &copy);
    ASSERT_EQ(failed, std::nullopt);
    std::ofstream(folder / "unflushed.csv", std::ios::binary) << bytes;
    std::cout << "copy " << copy.filename().string() << "\n";
}

}  // namespace
}  // namespace quorvel::test
