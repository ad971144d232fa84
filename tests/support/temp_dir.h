// A private folder for one test (or one benchmark or fuzz run), and the same folder as the
// current directory: the program writes its capture file to the current directory.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::test {

// A fresh folder under the system's temporary folder (mode 0700; on Windows the user's own
// temporary folder), named `tag` plus a unique suffix. Removed with everything in it when the
// object goes, also where a test took the write permission away from it or from a folder inside.
// Throws std::system_error if it cannot be made, so a test fails instead of writing elsewhere.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "quorvel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // A path inside the folder.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A TempDir that is the current directory for the object's lifetime; the previous one comes back
// before the folder is removed.
class TempCwd : public TempDir {
public:
    explicit TempCwd(const std::string& tag = "quorvel-cwd");
    ~TempCwd();

private:
    std::filesystem::path m_previous;
};

// A file's whole content as bytes; empty if it cannot be read.
std::string readAll(const std::filesystem::path& path);

}  // namespace quorvel::test
