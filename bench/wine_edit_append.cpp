// The window system's multi-line edit alone, as the log uses it: 6000 error blocks added one at a
// time, the time per addition printed every 1000. Shows what an addition costs in the control
// itself, apart from the program (bench/wine_edit_append.sh builds and runs it under Wine).
//
//   wine_edit_append.exe append   what the program does: EM_REPLACESEL at the end, redraw off,
//                                 back to the first lines
//   wine_edit_append.exe whole    the whole text written at each addition (WM_SETTEXT)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
double seconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}
}  // namespace

int main(int argc, char** argv) {
    const bool whole = argc > 1 && std::strcmp(argv[1], "whole") == 0;
    HWND top = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                               nullptr, nullptr, nullptr, nullptr);
    HWND e = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | ES_MULTILINE |
                                 ES_AUTOHSCROLL,
                             10, 10, 430, 110, top, nullptr, nullptr, nullptr);
    SendMessageW(e, EM_SETLIMITTEXT, 0, 0);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                             L"MS UI Gothic");
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const std::wstring block =
        L"関数\"AioGetAiSamplingDataEx\"でエラーが発生しました。\r\nエラーコード:20001\r\n"
        L"エラー内容：エラーコード20001は不明なコードです。\r\n";
    std::wstring text;
    double t0 = seconds();
    for (int i = 1; i <= 6000; ++i) {
        text += block;
        if (whole) {
            SetWindowTextW(e, text.c_str());
        } else {
            const LRESULT length = GetWindowTextLengthW(e);
            SendMessageW(e, WM_SETREDRAW, FALSE, 0);
            SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(length), length);
            SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(block.c_str()));
            SendMessageW(e, EM_SETSEL, 0, 0);
            SendMessageW(e, EM_SCROLLCARET, 0, 0);
            SendMessageW(e, WM_SETREDRAW, TRUE, 0);
            InvalidateRect(e, nullptr, TRUE);
        }
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (i % 1000 == 0) {
            const double t = seconds();
            std::printf("%d blocks: %.2f ms per addition\n", i, t - t0);  // s per 1000 = ms each
            std::fflush(stdout);
            t0 = t;
        }
    }
    return 0;
}
