#include "device/caio_library.h"

#include <cstring>

#include "platform/text_codec.h"
#include "platform/win32/native.h"

namespace quorvel {

namespace {

// A NUL-terminated CP932 text in the caller's 256-byte buffer, cut at a character boundary.
void copyText(const std::string& cp932, char* buffer) {
    constexpr std::size_t kSize = 256;
    std::size_t n = 0;
    while (n < cp932.size()) {
        const auto lead = static_cast<unsigned char>(cp932[n]);
        const std::size_t length = ((lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0) ? 2 : 1;
        if (n + length > kSize - 1 || n + length > cp932.size()) break;
        n += length;
    }
    std::memcpy(buffer, cp932.data(), n);
    buffer[n] = '\0';
}

}  // namespace

CaioLibrary::CaioLibrary(const std::string& libraryName) {
    const std::wstring name = win32::wideFrom(win32::kCodePageUtf8, libraryName);
    std::uint32_t systemError = 0;
    m_library = win32::loadLibrary(name, &systemError);
    if (!m_library) {
        m_error = caio_error::kLibraryMissing;
        m_problemUtf8 = "ドライバ " + libraryName + " を読み込めません(システムエラー " +
                        std::to_string(systemError) +
                        ")。ボードのドライバをインストールしてください。";
        return;
    }
    // Every function by its exported name; the first one missing is named.
#define QUORVEL_CAIO_RESOLVE(result, Name, method, params, args)                              \
    m_##Name =                                                                                \
        reinterpret_cast<decltype(m_##Name)>(win32::libraryFunction(m_library, "Aio" #Name)); \
    if (!m_##Name && m_error == 0) {                                                          \
        m_error = caio_error::kFunctionMissing;                                               \
        m_problemUtf8 = "ドライバ " + libraryName +                                           \
                        " に関数 Aio" #Name                                                   \
                        " がありません。ドライバのバージョンを確認してください。";            \
    }
    QUORVEL_AIO_FUNCTIONS(QUORVEL_CAIO_RESOLVE)
#undef QUORVEL_CAIO_RESOLVE
}

// The library stays loaded for the program's life: its own threads may still post to the
// window, and unloading under them would pull the code from beneath them.
CaioLibrary::~CaioLibrary() = default;

namespace {
template <class T>
T exported(T value) {
    return value;
}
// The library posts to the system's window; a handle that names no window is passed as null.
void* exported(HWND hWnd) { return win32::nativeWindowOf(static_cast<std::uint32_t>(hWnd)); }
}  // namespace

template <AioFunction F, class Fn, class... A>
std::int32_t CaioLibrary::call(Fn fn, A... a) {
    if constexpr (F == AioFunction::GetErrorString) {
        return errorText(a...);
    } else {
        if (m_error != 0) return m_error;
        return fn(exported(a)...);
    }
}

#define QUORVEL_CAIO_FORWARD(result, Name, method, params, args)           \
    result CaioLibrary::method params {                                    \
        return call<AioFunction::Name>(m_##Name, QUORVEL_AIO_UNWRAP args); \
    }
QUORVEL_AIO_FUNCTIONS(QUORVEL_CAIO_FORWARD)
#undef QUORVEL_CAIO_FORWARD

std::unique_ptr<AioDriver> makeCaioLibrary() { return std::make_unique<CaioLibrary>(); }

bool caioLibraryLoads() {
    std::uint32_t systemError = 0;
    return win32::loadLibrary(L"CAIO.DLL", &systemError) != nullptr;
}

std::int32_t CaioLibrary::errorText(std::int32_t errorCode, char* errorString) {
    if (!errorString) return 0;
    if (m_error == 0) return m_GetErrorString(errorCode, errorString);
    // Without the library only its own failure has a text.
    copyText(errorCode == m_error ? cp932FromUtf8(m_problemUtf8) : std::string(), errorString);
    return errorCode == m_error ? 0 : m_error;
}

}  // namespace quorvel
