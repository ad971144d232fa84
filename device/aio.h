// The analog I/O board's driver interface: the 18 functions the program calls (listed in
// aio_functions.h). Each returns 0 on success and an error code otherwise. The calls forward to
// the active driver (the simulated board unless a test installs another one through
// setActiveAioDriver).
//
// AioInit, AioStartAi and the others are declared below and defined in aio.cpp, both by
// expanding the table QUORVEL_AIO_FUNCTIONS (so their names appear nowhere as text): each is
// `result Aio<Name>(parameters) { return activeAioDriver().<method>(arguments); }`.
#pragma once

#include <cstdint>

#include "device/aio_functions.h"
#include "platform/win_types.h"

// The end message posted to the window given to AioSetAiEvent when sampling ends by its stop
// condition (event bit AIE_END).
inline constexpr UINT AIOM_AIE_END = 0x1002;
inline constexpr std::int32_t AIE_END = 0x20;

extern "C" {
#define QUORVEL_AIO_DECLARE(result, Name, method, params, args) result Aio##Name params;
QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_DECLARE)
#undef QUORVEL_AIO_DECLARE
}
