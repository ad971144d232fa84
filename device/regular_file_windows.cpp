#include <filesystem>
#include <fstream>

#include "device/regular_file.h"

namespace quorvel {

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    namespace fs = std::filesystem;
    bytes.clear();
    const fs::path name(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    const fs::file_status status = fs::status(name, ec);
    if (ec || !fs::exists(status)) return RegularFileRead::CannotOpen;
    // A device or pipe name is no regular file either: it is never opened.
    if (!fs::is_regular_file(status)) return RegularFileRead::NotRegular;
    const auto size = fs::file_size(name, ec);
    if (ec) return RegularFileRead::CannotOpen;
    if (size > maxBytes) return RegularFileRead::TooLarge;
    std::ifstream in(name, std::ios::binary);
    if (!in) return RegularFileRead::CannotOpen;
    // One byte more than allowed is asked for, so that a file grown meanwhile is refused too.
    bytes.resize(maxBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
        bytes.clear();
        return RegularFileRead::CannotRead;
    }
    if (got > maxBytes) {
        bytes.clear();
        return RegularFileRead::TooLarge;
    }
    bytes.resize(got);
    bytes.shrink_to_fit();
    return RegularFileRead::Ok;
}

}  // namespace quorvel
