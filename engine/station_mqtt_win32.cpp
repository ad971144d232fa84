#include "engine/station_mqtt_win32.h"

#include "platform/environment.h"
#include "platform/file.h"

namespace quorvel::windows_station {

std::string computerName() { return quorvel::computerName(); }

std::optional<std::string> readPasswordFile(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    std::string password;
    if (readRegularFile(std::string(name.begin(), name.end()), 65536, password) !=
        RegularFileRead::Ok) {
        return std::nullopt;
    }
    if (!password.empty() && password.back() == '\n') password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

}  // namespace quorvel::windows_station
