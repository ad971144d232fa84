#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace quorvel::test {

namespace fs = std::filesystem;

#ifdef _WIN32
// No mkdtemp here: a random name, made only if nobody has it yet (a folder under the user's own
// temporary folder, which only that user may enter).
TempDir::TempDir(const std::string& tag) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path name = fs::temp_directory_path() / (tag + "-" + std::to_string(random()));
        if (fs::create_directory(name)) {  // throws if it cannot be made at all
            m_path = name;
            return;
        }
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists), "TempDir " + tag);
}
#else
TempDir::TempDir(const std::string& tag) {
    std::string name = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {  // mkdtemp makes it 0700
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    }
    m_path = name;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Give write and search permission back first, or the removal stops at such a folder. The
    // iterator enters a folder only after it was listed, so each one is opened up in time.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(m_path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored) && it->is_directory(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(m_path, ignored);
}

TempCwd::TempCwd(const std::string& tag) : TempDir(tag), m_previous(fs::current_path()) {
    fs::current_path(path());
}

TempCwd::~TempCwd() {
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quorvel::test
