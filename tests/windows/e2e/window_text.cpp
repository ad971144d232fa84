// A probe for the end-to-end run: reads what the running program shows, through the window
// system, as a screen reader would.
//
//   window_text.exe text ID     prints the text of control ID (0: the window) as UTF-8
//   window_text.exe centre ID   prints the screen position of the control's centre: "x y"
//
// The window is the program's dialog that has a control ID (its dialogs have their own window
// class). Exit status 1 if there is none.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Search {
    int id;
    HWND found;
};

BOOL CALLBACK visit(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (std::wstring(cls) != L"QuorvelDialog" || !IsWindowVisible(window)) return TRUE;
    if (search->id == 0 || GetDlgItem(window, search->id)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

void printUtf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    std::fwrite(s.data(), 1, s.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_text.exe text|centre ID\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // the texts' own CR LF, no second CR
    const std::string what = argv[1];
    const int id = std::atoi(argv[2]);
    Search search{id, nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    HWND window = search.found;
    if (!window) return 1;
    HWND control = id == 0 ? window : GetDlgItem(window, id);
    if (!control) return 1;
    if (what == "text") {
        // WM_GETTEXT: the control answers for itself, also across processes.
        const auto length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
        std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        printUtf8(std::wstring(text.data()));
        return 0;
    }
    if (what == "centre") {
        RECT r{};
        GetWindowRect(control, &r);
        std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return 0;
    }
    return 2;
}
