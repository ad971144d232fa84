// The 18 driver functions: each forwards to the active driver.
#include "device/aio.h"

#include <atomic>
#include <memory>

#include "device/aio_driver.h"
#include "device/drivers.h"

namespace quorvel {

namespace {

std::atomic<AioDriver*> g_installed{nullptr};

// The program's driver, named by QUORVEL_DRIVER when the first call comes.
AioDriver& programDriver() {
    static const std::unique_ptr<AioDriver> driver = makeDriver(programDriverName());
    return *driver;
}

}  // namespace

AioDriver* setActiveAioDriver(AioDriver* driver) {
    return g_installed.exchange(driver, std::memory_order_acq_rel);
}

bool programDriverInUse() { return g_installed.load(std::memory_order_acquire) == nullptr; }

AioDriver& activeAioDriver() {
    AioDriver* driver = g_installed.load(std::memory_order_acquire);
    return driver != nullptr ? *driver : programDriver();
}

std::optional<std::int32_t> aioPostTriggerCount(std::int16_t id) {
    return activeAioDriver().postTriggerCount(id);
}

std::optional<double> aioDeliveredRateHz(std::int16_t id) {
    return activeAioDriver().deliveredRateHz(id);
}

}  // namespace quorvel

using quorvel::activeAioDriver;

extern "C" {

#define QUORVEL_AIO_FORWARD(result, Name, method, params, args) \
    result Aio##Name params { return activeAioDriver().method args; }
QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_FORWARD)
#undef QUORVEL_AIO_FORWARD

}  // extern "C"
