// The board maker's driver library, CAIO.DLL, as a driver behind the seam (Windows only). The
// library is loaded by name with the system's search order when the driver is made, and each of
// the 18 functions is looked up by its exported name. What cannot be found is reported at the
// first call: AioInit (and every other function) returns kLibraryMissing or kFunctionMissing,
// and AioGetErrorString gives a text that names the library or the function.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/aio_driver.h"

namespace quorvel {

namespace caio_error {
inline constexpr std::int32_t kLibraryMissing = 19001;
inline constexpr std::int32_t kFunctionMissing = 19002;
}  // namespace caio_error

// The functions as the library exports them: the parameters of the driver seam (16-bit
// identifiers, 32-bit results and counts, single-precision floats), in the platform's one calling
// convention, except that a window is the system's own handle instead of the framework's number.
namespace caio {
template <class T>
struct Exported {
    using type = T;
};
template <>
struct Exported<HWND> {
    using type = void*;
};
template <class Method>
struct ExportedFunction;
template <class R, class... A>
struct ExportedFunction<R (AioDriver::*)(A...)> {
    using type = R (*)(typename Exported<A>::type...);
};
}  // namespace caio

class CaioLibrary final : public AioDriver {
public:
    // `libraryName` as LoadLibrary takes it, UTF-8: "CAIO.DLL" for the board's driver.
    explicit CaioLibrary(const std::string& libraryName = "CAIO.DLL");
    ~CaioLibrary() override;
    CaioLibrary(const CaioLibrary&) = delete;
    CaioLibrary& operator=(const CaioLibrary&) = delete;

    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_OVERRIDE)

    bool loaded() const { return m_error == 0; }
    // What is missing, UTF-8 (empty when everything was found).
    const std::string& problem() const { return m_problemUtf8; }

private:
    void* m_library = nullptr;
    std::int32_t m_error = 0;
    std::string m_problemUtf8;
    template <AioFunction F, class Fn, class... A>
    std::int32_t call(Fn fn, A... a);
    std::int32_t errorText(std::int32_t errorCode, char* errorString);

#define QUORVEL_CAIO_SLOT(result, Name, method, params, args) \
    caio::ExportedFunction<decltype(&AioDriver::method)>::type m_##Name = nullptr;
    QUORVEL_AIO_FUNCTIONS(QUORVEL_CAIO_SLOT)
#undef QUORVEL_CAIO_SLOT
};

// The program's entry in the driver table: the board maker's library by its name.
std::unique_ptr<AioDriver> makeCaioLibrary();
// Whether the board maker's library loads, as the driver would load it (it then stays loaded).
bool caioLibraryLoads();

}  // namespace quorvel
