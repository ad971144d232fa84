// The seam behind the 18 driver functions: a table of the same 18 operations (aio_functions.h).
// The simulated board is one driver; tests install a recording fake.
#pragma once

#include <cstdint>

#include "device/aio_functions.h"
#include "platform/win_types.h"

namespace quorvel {

class AioDriver {
public:
    virtual ~AioDriver() = default;
#define QUORVEL_AIO_PURE(result, Name, method, params, args) virtual result method params = 0;
    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_PURE)
#undef QUORVEL_AIO_PURE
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

}  // namespace quorvel
