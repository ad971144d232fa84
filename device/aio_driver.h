// The seam behind the 18 driver functions: a table of the same 18 operations (aio_functions.h).
// The simulated board is one driver; tests install a recording fake.
#pragma once

#include <cstdint>
#include <optional>

#include "device/aio_functions.h"
#include "platform/win_types.h"

namespace quorvel {

class AioDriver {
public:
    virtual ~AioDriver() = default;
#define QUORVEL_AIO_PURE(result, Name, method, params, args) virtual result method params = 0;
    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_PURE)
#undef QUORVEL_AIO_PURE

    // Beside the 18: what a driver may know of the device `id` names, nullopt where it does not.
    // The samples of its last run that follow the trigger, counted from the trigger's own
    // (fewer than the delay when the source ended early).
    virtual std::optional<std::int32_t> postTriggerCount(std::int16_t /*id*/) {
        return std::nullopt;
    }
    // The rate the device delivers its samples at (Hz), where it differs from the clock's.
    virtual std::optional<double> deliveredRateHz(std::int16_t /*id*/) { return std::nullopt; }
};

// Declares the 18 overrides inside a driver class: QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_OVERRIDE).
#define QUORVEL_AIO_OVERRIDE(result, Name, method, params, args) result method params override;

// Installs the driver the 18 functions forward to; nullptr restores the default (the simulated
// board on the steady clock). The caller keeps ownership. Returns the driver that was installed
// before (nullptr when that was the default), so that handing the result back restores it.
AioDriver* setActiveAioDriver(AioDriver* driver);
AioDriver& activeAioDriver();
// Whether the functions forward to the program's own driver (no other one is installed).
bool programDriverInUse();

// The active driver's postTriggerCount and deliveredRateHz.
std::optional<std::int32_t> aioPostTriggerCount(std::int16_t id);
std::optional<double> aioDeliveredRateHz(std::int16_t id);

}  // namespace quorvel
