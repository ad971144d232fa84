#include "engine/station_mqtt_win32.h"

#include <utility>

#include "platform/environment.h"
#include "platform/file.h"

namespace quorvel::windows_station {

std::string computerName() { return quorvel::computerName(); }

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    const std::u8string name = path.u8string();
    std::string bytes;
    if (readRegularFile(std::string(name.begin(), name.end()), limit, bytes) != RegularFileRead::Ok) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> readPasswordFile(const std::filesystem::path& path) {
    auto read = readSmallFile(path, 65536);
    if (!read) return std::nullopt;
    std::string password = std::move(*read);
    if (!password.empty() && password.back() == '\n') password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

}  // namespace quorvel::windows_station
