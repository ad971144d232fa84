// Code page conversion, message boxes, the help engine, common controls, the module's name and
// files.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <algorithm>

#include "platform/win32/native.h"

namespace quorvel::win32 {
namespace {

// Bytes that may start a character of the code page, and how many bytes it takes at most.
std::size_t longestCharacter(unsigned codePage, unsigned char lead) {
    // In UTF-8 the lead byte itself tells the length: 0xE3 starts three bytes. A continuation
    // byte, 0x80 to 0xBF, gives 1 and then fails the strict conversion.
    if (codePage == kCodePageUtf8) {
        if (lead >= 0xF0) return 4;
        if (lead >= 0xE0) return 3;
        if (lead >= 0xC0) return 2;
        return 1;
    }
    return IsDBCSLeadByteEx(codePage, lead) ? 2 : 1;
}

// Appends the converted text to what is already in `out`, or leaves it untouched and returns false
// if a byte sequence is undefined. The first call only counts the wide characters, the second
// writes them. An empty input counts as a failure, and the size must fit an int.
bool convertStrict(unsigned codePage, const char* data, std::size_t size, std::wstring* out) {
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, static_cast<int>(size),
                                      nullptr, 0);
    if (n <= 0) return false;
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(n));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, static_cast<int>(size),
                        out->data() + at, n);
    return true;
}

}  // namespace

std::wstring wideFrom(unsigned codePage, std::string_view bytes) {
    std::wstring out;
    if (bytes.empty()) return out;
    // The conversion takes its length as an int, so longer input is cut to a length that fits.
    if (bytes.size() > 0x3FFFFFFF) bytes = bytes.substr(0, 0x3FFFFFFF);
    if (convertStrict(codePage, bytes.data(), bytes.size(), &out)) return out;
    // Something in it is not defined: character by character, "?" for each byte that starts none.
    out.clear();
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0x80 are taken over unchanged, without asking the code page.
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        // The last character may be cut off, so the length is limited to the bytes that are left.
        std::size_t length = std::min(longestCharacter(codePage, lead), bytes.size() - i);
        bool done = false;
        for (; length >= 1 && !done; --length) {
            if (convertStrict(codePage, bytes.data() + i, length, &out)) {
                i += length;
                done = true;
            }
        }
        // Just the one byte is given up, so a good character right after a broken lead byte is
        // still converted.
        if (!done) {
            out.push_back(L'?');
            ++i;
        }
    }
    return out;
}

std::string bytesFrom(unsigned codePage, std::wstring_view wide) {
    // One "?" per character outside the basic plane, and for a lone surrogate.
    std::wstring text;
    text.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // U+1F600 is the pair D83D DE00: UTF-8 keeps both halves and makes four bytes of them,
            // while another code page gets a single "?" instead of one for each half.
            if (codePage == kCodePageUtf8) {
                text.push_back(c);
                text.push_back(wide[i + 1]);
            } else {
                text.push_back(L'?');
            }
            // The low half has been dealt with, so the loop must not meet it again as a lone
            // surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            text.push_back(L'?');
        } else {
            text.push_back(c);
        }
    }
    if (text.empty()) return {};
    const bool utf8 = codePage == kCodePageUtf8;
    // Without this flag a character missing from the code page could turn into a lookalike rather
    // than "?". For UTF-8 the system accepts neither this flag nor a default character, and the
    // call would fail.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* defaultChar = utf8 ? nullptr : "?";
    const int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, defaultChar, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n,
                        defaultChar, nullptr);
    return out;
}

// The views need not end in a null character, but MessageBoxW needs one, hence the copies. The
// result is the id of the button pressed, or 0 if the box could not be shown.
int messageBox(NativeWindow owner, std::wstring_view text, std::wstring_view caption,
               unsigned type) {
    const std::wstring t(text);
    const std::wstring c(caption);
    return MessageBoxW(static_cast<HWND>(owner), t.c_str(), c.c_str(), type);
}

bool initCommonControls(std::uint32_t size, std::uint32_t classes) {
    INITCOMMONCONTROLSEX record{};
    record.dwSize = size;
    record.dwICC = classes;
    return InitCommonControlsEx(&record) != FALSE;
}

bool winHelp(NativeWindow window, const std::wstring& helpFile, std::uint32_t context) {
    // The help engine is started only for a help file that exists; without one it cannot show
    // anything, and the caller reports that it could not be launched.
    const DWORD attributes = GetFileAttributesW(helpFile.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    return WinHelpW(static_cast<HWND>(window), helpFile.c_str(), HELP_CONTEXT, context) != FALSE;
}

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer's size means that the path was cut, so the buffer doubles,
        // from 260 to 520 and on, until the path and its terminator fit.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

NativeObject loadLibrary(const std::wstring& name, std::uint32_t* error) {
    // No error box of the system's own if the library or one of its dependencies is missing.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryW(name.c_str());
    // The error is read before SetErrorMode runs, since a later system call may overwrite it.
    if (error) *error = library ? 0 : GetLastError();
    // The error mode belongs to the whole process, so the earlier one is put back.
    SetErrorMode(previous);
    return library;
}

void* libraryFunction(NativeObject library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::wstring systemErrorText(std::uint32_t error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own block in `buffer`, which is
    // why the pointer's address is passed; LocalFree gives the block back. IGNORE_INSERTS leaves
    // marks such as %1 in the text, as there are no arguments for them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    // System messages usually end in a line break, which would show up in the middle of a longer
    // sentence.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return text;
}

std::wstring computerName() {
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    return std::wstring(name, size);
}

bool runningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The flags have an order of precedence: readWrite wins over write, and createNew over create.
// With none of these four set, an existing file is opened for reading. A failure comes back as a
// null handle with the system's error code, never as INVALID_HANDLE_VALUE.
FileResult openFile(const std::wstring& path, bool write, bool readWrite, bool create,
                    bool exclusive, bool readersToo, bool createNew, bool append) {
    DWORD access =
        readWrite ? (GENERIC_READ | GENERIC_WRITE) : (write ? GENERIC_WRITE : GENERIC_READ);
    // Append access without general write access makes the system put each write at the file's
    // end. Together with readWrite, append changes only the disposition below, and the position
    // starts at 0.
    if (append && write && !readWrite) access = FILE_APPEND_DATA | SYNCHRONIZE;
    // No sharing: another holder of the file makes this open fail with a sharing violation, and
    // CREATE_ALWAYS cuts the file only once the open succeeded.
    const DWORD share =
        exclusive ? (readersToo ? FILE_SHARE_READ : 0) : (FILE_SHARE_READ | FILE_SHARE_WRITE);
    const DWORD disposition = createNew ? CREATE_NEW
                              : create  ? (append ? OPEN_ALWAYS : CREATE_ALWAYS)
                                        : OPEN_EXISTING;
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileResult{nullptr, GetLastError()};
    return FileResult{h, 0};
}

std::uint32_t writeFile(NativeObject file, const char* data, std::size_t size) {
    // One WriteFile call takes a DWORD length and may write less than asked, so the data goes out
    // in pieces of at most 1 GiB, each starting where the last one stopped.
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(file), data, chunk, &written, nullptr)) {
            return GetLastError();
        }
        if (written == 0) return ERROR_DISK_FULL;  // no progress: nothing more fits
        data += written;
        size -= written;
    }
    return 0;
}

std::uint32_t closeFile(NativeObject file) {
    return CloseHandle(static_cast<HANDLE>(file)) ? 0 : GetLastError();
}

bool isDiskFile(NativeObject file) {
    return GetFileType(static_cast<HANDLE>(file)) == FILE_TYPE_DISK;
}

// Returns 0 for nothing there, 1 for a disk file, 2 for a directory and 3 for a device or pipe.
// Directories are settled by their attributes first, because this CreateFileW call cannot open
// them.
int kindOf(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 2;
    // Query access only: a device is not opened for reading or writing, only asked its type.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A path that has attributes but cannot be opened still counts as a file.
    if (h == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? 0 : 1;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK ? 1 : 3;
}

// Creates a new file next to the target, so that replaceFile can later move it into place within
// one volume; that move does not allow copying to another. For C:\data\log.txt, process 1234 and
// counter 1 the name is C:\data\~log.txt.1234.1.tmp.
FileResult createSibling(const std::wstring& target, std::wstring* path) {
    const std::wstring full = fullPathOf(target);
    const auto slash = full.find_last_of(L"\\/");
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    static unsigned counter = 0;
    for (int tries = 0; tries < 100; ++tries) {
        *path = folder + L"~" + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                std::to_wstring(++counter) + L".tmp";
        // CREATE_NEW never takes over an existing file. A name already in use leads to another try
        // with the next number, up to 100 times; other errors end the search at once.
        HANDLE h = CreateFileW(path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return FileResult{h, 0};
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return FileResult{nullptr, error};
    }
    return FileResult{nullptr, ERROR_FILE_EXISTS};
}

std::uint32_t replaceFile(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : GetLastError();
}

void deleteFile(const std::wstring& path) { DeleteFileW(path.c_str()); }

// Makes a single read of at most 1 GiB, so `got` can be less than `size` and the caller has to go
// on. Success with 0 bytes for a nonzero size means the end of the file.
std::uint32_t readFile(NativeObject file, char* data, std::size_t size, std::size_t* got) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(static_cast<HANDLE>(file), data, chunk, &n, nullptr)) {
        *got = 0;
        return GetLastError();
    }
    *got = n;
    return 0;
}

std::uint32_t flushFile(NativeObject file) {
    return FlushFileBuffers(static_cast<HANDLE>(file)) ? 0 : GetLastError();
}

// Unlike replaceFile, this fails if `to` already exists.
std::uint32_t renameNew(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
}

FileResult openForAppend(const std::wstring& path, bool* link) {
    *link = false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *link = true;
        return FileResult{nullptr, ERROR_ACCESS_DENIED};
    }
    // Write access as a whole (a line cut short is cut off again, which needs it), so the system
    // does not append by itself: GENERIC_WRITE includes FILE_WRITE_DATA, which turns
    // FILE_APPEND_DATA's append-only writing off. Readers may share the file, writers may not, so
    // the end found below stays the end until the handle is closed.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                           nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileResult{nullptr, GetLastError()};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        *link = true;
        return FileResult{nullptr, ERROR_ACCESS_DENIED};
    }
    const LARGE_INTEGER none{};
    if (!SetFilePointerEx(h, none, nullptr, FILE_END)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        return FileResult{nullptr, error};
    }
    return FileResult{h, 0};
}

std::uint32_t fileSize(NativeObject file, std::uint64_t* size) {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(static_cast<HANDLE>(file), &n)) return GetLastError();
    *size = static_cast<std::uint64_t>(n.QuadPart);
    return 0;
}

// The position is left at the new end, so the next write through this handle continues there.
std::uint32_t truncateFile(NativeObject file, std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(static_cast<HANDLE>(file), at, nullptr, FILE_BEGIN)) return GetLastError();
    return SetEndOfFile(static_cast<HANDLE>(file)) ? 0 : GetLastError();
}

std::wstring fullPathOf(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    // The first call counts the terminator and the second does not: a path of 12 characters gives
    // 13, then 12. A result that no longer fits means that the path grew in between, for instance
    // through a change of the current directory, and the input is returned as it came.
    if (got == 0 || got >= n) return path;
    full.resize(got);
    return full;
}

}  // namespace quorvel::win32
