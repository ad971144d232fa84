// The main window as an operator meets it: start-up state, keys, closing paths, help, the icon.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <limits>

#include "app/quorvel_app.h"
#include "engine/texts.h"
#include "platform/app.h"
#include "platform/ddx.h"
#include "platform/message_box.h"
#include "platform/number_format.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/platform_internals.h"
#include "ui/resource.h"
#include "ui/templates.h"

namespace quorvel::test {
namespace {

class MainWindow : public EngineTest {};

// The log keeps its lines in paragraphs of many lines (to save memory); read through
// accessibility, as a screen reader reads it, its text has a line break after each line. The
// status line is a notification named by its text, labelled by its caption.
TEST_F(MainWindow, AScreenReaderReadsTheLogLineByLineAndTheStatusByItsCaption) {
    runDialog(dlg, [&] {
        std::string log;
        for (int i = 0; i < 150; ++i) log += "line " + std::to_string(i) + "\r\n";
        dlg.m_strLog = log;
        dlg.m_strStatus = cp("リミットオーバー");
        dlg.RefreshControls();
        QAccessibleInterface* i =
            QAccessible::queryAccessibleInterface(controlWidget(dlg, IDC_LOG));
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->text(QAccessible::Name), QString::fromUtf8("動作ログ"));
        QAccessibleTextInterface* text = i->textInterface();
        ASSERT_NE(text, nullptr);
        QString expected = QString::fromStdString(log);
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(text->characterCount(), expected.size());
        EXPECT_EQ(text->text(0, text->characterCount()), expected);
        EXPECT_EQ(text->text(7, 18), QStringLiteral("line 1\nline"));
        int start = 0, end = 0;
        EXPECT_EQ(text->textAtOffset(expected.indexOf(QStringLiteral("line 70")),
                                     QAccessible::LineBoundary, &start, &end),
                  QStringLiteral("line 70\n"));

        QAccessibleInterface* status =
            QAccessible::queryAccessibleInterface(controlWidget(dlg, IDC_STATUS));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->role(), QAccessible::Notification);
        EXPECT_EQ(status->text(QAccessible::Name), QString::fromUtf8("リミットオーバー"));
        const auto labels = status->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), QString::fromUtf8("ステータス："));
    });
}

TEST_F(MainWindow, StartsWithTheDefaultsAndTheFocusOnInitialize) {
    runDialog(dlg, [&] {
        EXPECT_EQ(controlText(IDC_DEVICE_NAME), "AIO000");
        EXPECT_EQ(controlText(IDC_LOG), "");
        EXPECT_EQ(controlText(IDC_STATUS), "");  // the template's placeholder is replaced
        EXPECT_EQ(controlText(IDC_UPPER_LABEL), "10.000V");
        EXPECT_EQ(controlText(IDC_LOWER_LABEL), "-10.000V");
        EXPECT_EQ(CWnd::GetFocus()->GetSafeHwnd(), dlg.GetDlgItem(IDC_INITIALIZE)->GetSafeHwnd());
        EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
        EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
        // The defaults that window start assigns.
        EXPECT_EQ(dlg.m_nTimerInterval, 100);
        EXPECT_EQ(dlg.m_fSamplingClock, 100.0f);
        EXPECT_EQ(dlg.m_nSampleCount, 1000);
        EXPECT_EQ(dlg.m_strCaptureFile, "Quorvel.csv");
        EXPECT_EQ(dlg.m_nPreTrigger, 50);
        EXPECT_EQ(dlg.m_fUpperLimit, 10.0f);
        EXPECT_EQ(dlg.m_fLowerLimit, -10.0f);
        EXPECT_TRUE(dlg.m_bAlarmOutput);
        EXPECT_TRUE(dlg.m_bMarkerReady);
        EXPECT_FALSE(dlg.m_bStopped);
    });
}

TEST_F(MainWindow, TypedTextNotYetReadIsReplacedAtTheNextRefresh) {
    runDialog(dlg, [&] {
        for (int id : {IDC_DEVICE_NAME, IDC_LOG}) {
            QWidget* field = controlWidget(dlg, id);
            field->setFocus();
            typeText(field, QStringLiteral("XY"));
            EXPECT_NE(controlText(id), id == IDC_LOG ? dlg.m_strLog : dlg.m_strDeviceName);
        }
        dlg.OnBnClickedFreeRun();  // fails before initialize: its error block refreshes
        EXPECT_EQ(controlText(IDC_DEVICE_NAME), "AIO000");
        EXPECT_EQ(controlText(IDC_LOG), dlg.m_strLog);
        // Initialize reads the field first, so a name typed there reaches the driver.
        QWidget* name = controlWidget(dlg, IDC_DEVICE_NAME);
        typeText(name, QStringLiteral("9"));
        driver.clearCalls();
        dlg.OnBnClickedInitialize();
    });
    EXPECT_EQ(dlg.m_strDeviceName, "9AIO000");  // typed at the caret, which a write leaves at 0
    EXPECT_EQ(driver.calls().front(), "AioInit(9AIO000)");
}

TEST_F(MainWindow, EnterOnTheFocusedInitializeButtonRunsIt) {
    runDialog(dlg, [&] {
        pressKey(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(driver.callCount("AioInit"), 1);
        pressKey(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(driver.callCount("AioInit"), 2);
        EXPECT_NE(dlg.GetSafeHwnd(), kNoWindow);
    });
}

TEST_F(MainWindow, EnterInAFieldClosesThroughTheOkPathReadingTheFieldsBack) {
    for (int id : {IDC_DEVICE_NAME, IDC_LOG}) {
        SCOPED_TRACE(id);
        CQuorvelDlg d;
        ModalDriver drive([&](QWidget*) {
            QWidget* field = controlWidget(d, id);
            field->setFocus();
            d.GetDlgItem(IDC_DEVICE_NAME)->SetWindowText("TYPED");
            pressKey(field, Qt::Key_Return);
        });
        EXPECT_EQ(d.DoModal(), IDOK);
        EXPECT_EQ(d.m_strDeviceName, "TYPED");
    }
}

TEST_F(MainWindow, EscapeAndTheCloseBoxCancelWithoutTouchingTheDevice) {
    struct Row {
        const char* what;
        std::function<void(CQuorvelDlg&)> act;
    };
    const Row rows[] = {
        {"Escape in the log",
         [](CQuorvelDlg& d) { pressKey(controlWidget(d, IDC_LOG), Qt::Key_Escape); }},
        {"Escape on a button",
         [](CQuorvelDlg& d) { pressKey(controlWidget(d, IDC_STOP), Qt::Key_Escape); }},
        {"close box", [](CQuorvelDlg& d) { closeWindow(widgetOf(d.GetSafeHwnd())); }},
        {"Alt+F4",
         [](CQuorvelDlg& d) { pressKey(widgetOf(d.GetSafeHwnd()), Qt::Key_F4, Qt::AltModifier); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RecordingDriver local;
        ScopedAioDriver use(local);
        CQuorvelDlg d;
        ModalDriver drive([&](QWidget*) {
            d.OnBnClickedInitialize();
            d.OnBnClickedFreeRun();
            local.clearCalls();
            r.act(d);
        });
        EXPECT_EQ(d.DoModal(), IDCANCEL);
        EXPECT_EQ(local.calls(), std::vector<std::string>{});
    }
}

TEST_F(MainWindow, TheButtonsRunTheirCommands) {
    runDialog(dlg, [&] {
        clickControl(dlg, IDC_INITIALIZE);
        EXPECT_EQ(driver.callCount("AioInit"), 1);
        clickControl(dlg, IDC_FREE_RUN);
        EXPECT_EQ(controlText(IDC_STATUS), cp("フリーランモード"));
        clickControl(dlg, IDC_INSPECT);
        EXPECT_EQ(controlText(IDC_STATUS), cp("リミット範囲内"));
        clickControl(dlg, IDC_STOP);
        EXPECT_EQ(controlText(IDC_LOG), cp("動作を停止します\r\n"));
    });
}

TEST_F(MainWindow, TabFollowsTheTemplatesTabStops) {
    runDialog(dlg, [&] {
        const int order[] = {IDC_FREE_RUN, IDC_DEVICE_NAME, IDC_LIMIT_ALARM, IDC_STOP,
                             IDC_INSPECT,  IDC_EXIT,        IDC_LOG,         IDC_INITIALIZE};
        for (int id : order) {
            pressKey(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), controlWidget(dlg, id)) << id;
        }
    });
}

TEST_F(MainWindow, F1AsksForTheHelpFileAtTheDialogsContext) {
    CQuorvelApp app;
    std::vector<std::pair<std::string, DWORD>> asked;
    setHelpEngine([&](const std::string& file, DWORD context) {
        asked.emplace_back(file, context);
        return true;
    });
    runDialog(dlg, [&] { pressKey(QApplication::focusWidget(), Qt::Key_F1); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, AfxGetAppName() + ".HLP");
    EXPECT_EQ(asked[0].second, 0x20000u + 102u);

    // Without a help engine the framework says so.
    setHelpEngine({});
    std::vector<std::string> boxes;
    setMessageBoxHandler([&](const MessageBoxRecord& b) {
        boxes.push_back(b.text);
        return IDOK;
    });
    CQuorvelDlg again;
    runDialog(again, [&] { pressKey(QApplication::focusWidget(), Qt::Key_F1); });
    EXPECT_EQ(boxes, std::vector<std::string>{"Failed to launch help."});
}

TEST_F(MainWindow, WhileMinimizedThePaintDrawsTheIconCentred) {
    registerResources();
    CQuorvelDlg d;  // made after the icon resource exists
    runDialog(d, [&] {
        EXPECT_EQ(static_cast<HICON>(d.SendMessage(WM_QUERYDRAGICON)), d.m_hIcon);
        EXPECT_NE(d.m_hIcon, kNoIcon);
        d.ShowWindow(SW_MINIMIZE);
        ASSERT_TRUE(d.IsIconic());
        d.SendMessage(WM_PAINT);
        CRect client;
        d.GetClientRect(&client);
        const int x0 = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y0 = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        const QImage img = internal::drawSurfaceOf(d.GetSafeHwnd())->image;
        // The icon's frame at its top-left corner and a limit line six rows down.
        EXPECT_EQ(QColor(img.pixel(x0, y0)), QColor(64, 64, 64));
        EXPECT_EQ(QColor(img.pixel(x0 + 5, y0 + 6)), QColor(0, 0, 255));
        EXPECT_NE(QColor(img.pixel(x0 - 1, y0 + 6)), QColor(0, 0, 255));
        d.ShowWindow(SW_RESTORE);
        EXPECT_FALSE(d.IsIconic());
    });
}

// Whether a label shows its whole text: on one line, or wrapped within its width.
bool showsWholeText(const QLabel* label) {
    const QFontMetrics fm = label->fontMetrics();
    if (!label->wordWrap()) return fm.horizontalAdvance(label->text()) <= label->width();
    const QRect needed =
        fm.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text());
    return needed.width() <= label->width() && needed.height() <= label->height();
}

// A control's rectangle in its dialog's coordinates (a control inside a group box stands in the
// group's panel).
QRect inDialog(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The controls of the dialog: its children and those of its group panels.
std::vector<QWidget*> controlsOf(const QWidget* dialog) {
    std::vector<QWidget*> controls;
    for (QObject* child : dialog->children()) {
        auto* o = qobject_cast<QWidget*>(child);
        if (!o || o->isWindow()) continue;
        if (dynamic_cast<internal::GroupPanel*>(o)) {
            for (QObject* inner : o->children()) {
                if (auto* i = qobject_cast<QWidget*>(inner)) controls.push_back(i);
            }
        } else {
            controls.push_back(o);
        }
    }
    return controls;
}

// The controls of the dialog other than `w` that do not enclose it (group boxes do).
std::vector<QWidget*> othersBeside(const QWidget* w) {
    std::vector<QWidget*> others;
    for (QWidget* o : controlsOf(w->window())) {
        if (o != w && !inDialog(o).contains(inDialog(w))) others.push_back(o);
    }
    return others;
}

// The label of a static in the template: at the template's position, which a label keeps.
QLabel* labelAt(CDialog& d, const ControlTemplate& c) {
    const CRect box = dialogUnitsToPixels(
        dialogBaseUnits(d.Template().fontName, d.Template().pointSize), c.x, c.y, c.cx, c.cy);
    for (QWidget* child : controlsOf(widgetOf(d.GetSafeHwnd()))) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label && inDialog(label).topLeft() == QPoint(box.left, box.top)) return label;
    }
    return nullptr;
}

// Every static text shows in full, in a box at least the template's size, without touching
// another control: the static texts of the template and the texts the program writes there.
int expectTextsShowInFull(CDialog& d) {
    int checked = 0;
    const DialogBaseUnits units = dialogBaseUnits(d.Template().fontName, d.Template().pointSize);
    for (const ControlTemplate& c : d.Template().controls) {
        if (c.kind != ControlKind::Static || c.id == IDC_PLOT) continue;
        QLabel* label = labelAt(d, c);
        if (label == nullptr || label->text().isEmpty()) continue;
        SCOPED_TRACE(label->text().toStdString());
        const CRect box = dialogUnitsToPixels(units, c.x, c.y, c.cx, c.cy);
        EXPECT_TRUE(showsWholeText(label));
        EXPECT_GE(label->width(), box.Width());
        EXPECT_GE(label->height(), box.Height());
        for (QWidget* other : othersBeside(label)) {
            EXPECT_FALSE(inDialog(label).intersects(inDialog(other)))
                << "touches the control at " << other->x() << "," << other->y();
        }
        ++checked;
    }
    return checked;
}

TEST_F(MainWindow, NoTextIsCutOff) {
    runDialog(dlg, [&] {
        EXPECT_GE(expectTextsShowInFull(dlg), 6);  // every static with a text at start-up
        const EngineTexts& t = engineTexts();
        for (const std::string& status :
             {t.freeRunStatus, t.freeRunAboveStatus, t.freeRunBelowStatus, t.inRangeStatus,
              t.limitOverStatus}) {
            dlg.m_strStatus = status;
            dlg.m_strUpperLabel = "-10.000V";
            dlg.m_strLowerLabel = "-10.000V";
            dlg.RefreshControls();
            expectTextsShowInFull(dlg);
        }
        ModalDriver settings([&](QWidget*) {
            auto* s = dynamic_cast<CDialog*>(
                CWnd::FromHandle(internal::handleOfWidget(QApplication::activeModalWidget())));
            ASSERT_NE(s, nullptr);
            EXPECT_GE(expectTextsShowInFull(*s), 10);
            s->EndDialog(IDCANCEL);
        });
        clickControl(dlg, IDC_LIMIT_ALARM);
    });
}

// The rectangle that the pixels painted inside `area` of the image cover (empty if none).
QRect inkIn(const QImage& image, const QRect& area, QRgb background) {
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// The ink of the label's text laid out as the label lays it out, with room to spare: what the
// label paints when nothing of it is cut, relative to the label's top-left corner.
QRect uncutInk(const QLabel* label) {
    QImage canvas(label->width() + 50, label->height() + 50, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.setFont(label->font());
        p.setPen(Qt::black);
        const int wrap = label->wordWrap() ? Qt::TextWordWrap : 0;
        p.drawText(QRect(0, 0, label->width(), canvas.height()),
                   static_cast<int>(label->alignment()) | wrap, label->text());
    }
    return inkIn(canvas, canvas.rect(), qRgb(255, 255, 255));
}

struct StatusRow {
    float upper;
    float lower;
};
class StatusBesideTheLimitLabels : public EngineTest,
                                   public testing::WithParamInterface<StatusRow> {};

// The status box is narrower than the longer status texts in this font: each status is painted
// whole, at the template's position, and never touches the lower-limit label beside it,
// whatever the limit labels say.
TEST_P(StatusBesideTheLimitLabels, EveryStatusIsPaintedWholeWithoutTouchingThem) {
    const StatusRow& row = GetParam();
    runDialog(dlg, [&] {
        const EngineTexts& t = engineTexts();
        QWidget* window = widgetOf(dlg.GetSafeHwnd());
        auto* status = qobject_cast<QLabel*>(controlWidget(dlg, IDC_STATUS));
        auto* lower = qobject_cast<QLabel*>(controlWidget(dlg, IDC_LOWER_LABEL));
        auto* upper = qobject_cast<QLabel*>(controlWidget(dlg, IDC_UPPER_LABEL));
        ASSERT_TRUE(status && lower && upper);
        const QPoint templatePosition = status->pos();
        for (const std::string& text : {t.freeRunStatus, t.freeRunAboveStatus, t.freeRunBelowStatus,
                                        t.inRangeStatus, t.limitOverStatus}) {
            SCOPED_TRACE(utf8FromCp932(text));
            dlg.m_strStatus = text;
            dlg.m_strUpperLabel = formatFixed5_3(static_cast<double>(row.upper)) + "V";
            dlg.m_strLowerLabel = formatFixed5_3(static_cast<double>(row.lower)) + "V";
            dlg.RefreshControls();
            EXPECT_EQ(status->pos(), templatePosition);
            EXPECT_TRUE(showsWholeText(status));
            for (QWidget* other : othersBeside(status)) {
                EXPECT_FALSE(status->geometry().intersects(other->geometry()))
                    << "touches the control at " << other->x() << "," << other->y();
            }
            const QImage image = window->grab().toImage();
            const QRgb background = window->palette().color(QPalette::Window).rgb();
            const QRect statusInk = inkIn(image, status->geometry(), background);
            const QRect lowerInk = inkIn(image, lower->geometry(), background);
            ASSERT_FALSE(statusInk.isEmpty());
            ASSERT_FALSE(lowerInk.isEmpty());
            // Painted whole: the same ink as the text laid out with room to spare ...
            EXPECT_EQ(statusInk.translated(-status->pos()), uncutInk(status));
            // ... and a pixel of space at least between it and the lower-limit label's text.
            EXPECT_FALSE(statusInk.adjusted(-1, -1, 1, 1).intersects(lowerInk));
        }
    });
}
// The default limits, and the longest labels: four-digit limits and the float range's ends.
INSTANTIATE_TEST_SUITE_P(Limits, StatusBesideTheLimitLabels,
                         testing::Values(StatusRow{10.0f, -10.0f}, StatusRow{1000.0f, -1000.0f},
                                         StatusRow{std::numeric_limits<float>::max(),
                                                   std::numeric_limits<float>::lowest()}),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

}  // namespace
}  // namespace quorvel::test
