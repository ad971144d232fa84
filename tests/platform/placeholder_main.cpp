// A placeholder program built with the layer: one dialog from a template, with a Japanese caption
// and texts. Until the real program exists it shows that the layer puts a template on screen.
//
// With QUORVEL_PLACEHOLDER_REPORT=<file> it writes, once its window is on screen and painted,
// the window id and the screen rectangle of each label, then "ready". `--check <png> <report>`
// checks a screenshot against such a report: every label holds ink, and two labels of the same
// length but different texts do not look alike (as missing-glyph boxes would).
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/app.h"
#include "platform/dialog.h"
#include "tests/support/platform_internals.h"

namespace {

constexpr UINT kReportWhenShown = WM_USER + 1;

const DialogTemplate kPlaceholderTemplate{
    100,
    "DC電圧の異常検出（高速版）",
    200,
    96,
    "MS UI Gothic",
    9,
    kPopup | kVisible | kModalFrame | kCaption | kSysMenu | kMinimizeBox | kAppWindow,
    {
        {ControlKind::Static, 1001, "画面表示の確認用ダイアログ", 12, 10, 150, 10, 0},
        {ControlKind::Static, 1002, "デバイス名", 12, 28, 50, 10, 0},
        {ControlKind::Static, 1003, "上限値下限", 80, 28, 50, 10, 0},
        {ControlKind::Static, 1004, "リミット範囲内", 12, 46, 80, 10, 0},
        {ControlKind::GroupBox, -1, "トリガ設定", 100, 40, 88, 30, 0},
        {ControlKind::DefPushButton, IDOK, "終了", 138, 76, 50, 14, kTabStop},
    }};

class CPlaceholderDlg : public CDialog {
public:
    CPlaceholderDlg() : CDialog(kPlaceholderTemplate) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (std::getenv("QUORVEL_PLACEHOLDER_REPORT")) PostMessage(kReportWhenShown);
        return TRUE;
    }

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kReportWhenShown) {
            report();
            return 0;
        }
        return CDialog::DefWindowProc(message, wParam, lParam);
    }

private:
    // Waits, by re-posting through the message queue, until the window is exposed; paints it,
    // lets one more round of events flush it to the display, then writes the report.
    void report() {
        QWidget* window = quorvel::internal::widgetOf(m_hWnd);
        if (!window) return;
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) {
            PostMessage(kReportWhenShown);
            return;
        }
        if (!m_painted) {
            window->repaint();
            m_painted = true;
            PostMessage(kReportWhenShown);
            return;
        }
        std::ofstream out(std::getenv("QUORVEL_PLACEHOLDER_REPORT"));
        out << "window " << window->winId() << "\n";
        for (int id : {1001, 1002, 1003, 1004}) {
            QWidget* label = quorvel::internal::widgetOf(GetDlgItem(id)->m_hWnd);
            const QPoint p = label->mapToGlobal(QPoint(0, 0));
            out << "label " << id << " " << p.x() << " " << p.y() << " " << label->width() << " "
                << label->height() << "\n";
        }
        out << "ready\n";
    }
    bool m_painted = false;
};

class CPlaceholderApp : public CWinApp {
public:
    BOOL InitInstance() override {
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&init);
        CWinApp::InitInstance();
        CPlaceholderDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CPlaceholderApp theApp;

int darkPixels(const QImage& image, const QRect& rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) ++n;
        }
    }
    return n;
}

int check(const char* png, const char* reportFile) {
    QImage image(QString::fromLocal8Bit(png));
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", png);
        return 1;
    }
    std::map<int, QRect> labels;
    std::ifstream in(reportFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string kind;
        int id, x, y, w, h;
        if (row >> kind >> id >> x >> y >> w >> h && kind == "label") {
            labels[id] = QRect(x, y, w, h).intersected(image.rect());
        }
    }
    if (labels.size() != 4) {
        std::fprintf(stderr, "report names %zu labels, expected 4\n", labels.size());
        return 1;
    }
    int failures = 0;
    for (const auto& [id, rect] : labels) {
        const int ink = darkPixels(image, rect);
        std::printf("label %d: %d dark pixels in %dx%d\n", id, ink, rect.width(), rect.height());
        // A five-character Japanese label at 12 px has well over a hundred dark pixels.
        if (ink < 60) {
            std::fprintf(stderr, "label %d shows (almost) no text\n", id);
            ++failures;
        }
    }
    // 1002 and 1003 hold five different characters each: missing-glyph boxes would make them
    // pixel for pixel alike.
    const QRect a = labels[1002];
    const QRect b = labels[1003];
    int differing = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const bool da = qGray(image.pixel(a.x() + x, a.y() + y)) < 128;
            const bool db = qGray(image.pixel(b.x() + x, b.y() + y)) < 128;
            if (da != db) ++differing;
        }
    }
    std::printf("labels 1002/1003 differ in %d pixels\n", differing);
    if (differing < 40) {
        std::fprintf(stderr, "different texts look alike: glyphs missing?\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--check") return check(argv[2], argv[3]);
    return AfxWinMain(argc, argv);
}
