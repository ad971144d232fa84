// The drivers the 18 functions can run on, chosen by name when the program starts.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "device/aio_driver.h"

namespace quorvel {

// The environment variable that names the program's driver; unset or empty: the default.
inline constexpr const char* kDriverVariable = "QUORVEL_DRIVER";
inline constexpr std::string_view kSimulatedDriver = "simulated";
inline constexpr std::string_view kCaioDriver = "caio";

// The driver the program runs on when QUORVEL_DRIVER does not name one: on Windows the board's
// own CAIO.DLL when it loads (looked at once), otherwise the simulated board.
std::string_view defaultDriverName();

struct DriverEntry {
    std::string_view name;
    std::unique_ptr<AioDriver> (*make)();
};

// The name of the driver the program runs on: QUORVEL_DRIVER's value, or the default when it is
// unset or empty. (Tests that install a driver of their own do not change it.) The text stays
// valid until the next call on the same thread.
std::string_view programDriverName();

// Whether the 18 functions run on the simulated board: the program's own driver is in use (no
// test installed another) and it is the simulated board. The window's title says so.
bool simulatedBoardInUse();

// Every driver this build has, the simulated board first.
std::span<const DriverEntry> knownDrivers();

// The driver `name` names. An unknown name gives a driver whose every AioInit fails with
// kUnknownDriver, its text naming the name and the known drivers: the operator sees the usual
// error block instead of a program that does not start.
std::unique_ptr<AioDriver> makeDriver(std::string_view name);

}  // namespace quorvel
