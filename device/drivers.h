// The drivers the 18 functions can run on, chosen by name when the program starts.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "device/aio_driver.h"

namespace quorvel {

// The environment variable that names the program's driver; unset or empty: "simulated".
inline constexpr const char* kDriverVariable = "QUORVEL_DRIVER";
inline constexpr std::string_view kDefaultDriver = "simulated";

struct DriverEntry {
    std::string_view name;
    std::unique_ptr<AioDriver> (*make)();
};

// The name of the driver the program runs on: QUORVEL_DRIVER's value, or the default when it is
// unset or empty. (Tests that install a driver of their own do not change it.)
std::string_view programDriverName();

// Every driver this build has, the default first.
std::span<const DriverEntry> knownDrivers();

// The driver `name` names. An unknown name gives a driver whose every AioInit fails with
// kUnknownDriver, its text naming the name and the known drivers: the operator sees the usual
// error block instead of a program that does not start.
std::unique_ptr<AioDriver> makeDriver(std::string_view name);

}  // namespace quorvel
