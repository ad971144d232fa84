// The main window as an operator meets it: start-up state, keys, closing paths, help, the icon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/quorvel_app.h"
#include "platform/app.h"
#include "platform/ddx.h"
#include "tests/support/platform_internals.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "ui/resource.h"
#include "ui/templates.h"

namespace quorvel::test {
namespace {

class MainWindow : public EngineTest {};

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

// Every text fits its control in the dialog font, so no Japanese text is cut off: the static
// texts of the template and the texts the program writes there later.
int expectTextsFit(CDialog& d) {
    int checked = 0;
    for (const ControlTemplate& c : d.Template().controls) {
        if (c.kind != ControlKind::Static || c.id == IDC_PLOT) continue;
        for (QObject* child : widgetOf(d.GetSafeHwnd())->children()) {
            auto* label = qobject_cast<QLabel*>(child);
            if (label == nullptr || label->text().isEmpty()) continue;
            const CRect box =
                dialogUnitsToPixels(dialogBaseUnits(d.Template().fontName, d.Template().pointSize),
                                    c.x, c.y, c.cx, c.cy);
            if (label->x() != box.left || label->y() != box.top) continue;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
            EXPECT_GE(label->width(), box.Width());
            ++checked;
        }
    }
    return checked;
}

TEST_F(MainWindow, NoTextIsCutOff) {
    runDialog(dlg, [&] {
        EXPECT_GE(expectTextsFit(dlg), 6);  // every static with a text at start-up
        for (const char* status :
             {"フリーランモード(上限値オーバー)", "フリーランモード(下限値オーバー)",
              "リミット範囲内", "リミットオーバー"}) {
            dlg.m_strStatus = cp(status);
            dlg.m_strUpperLabel = "-10.000V";
            dlg.m_strLowerLabel = "-10.000V";
            dlg.RefreshControls();
            expectTextsFit(dlg);
        }
        ModalDriver settings([&](QWidget*) {
            auto* s = dynamic_cast<CDialog*>(
                CWnd::FromHandle(internal::handleOfWidget(QApplication::activeModalWidget())));
            ASSERT_NE(s, nullptr);
            EXPECT_GE(expectTextsFit(*s), 10);
            s->EndDialog(IDCANCEL);
        });
        clickControl(dlg, IDC_LIMIT_ALARM);
    });
}

}  // namespace
}  // namespace quorvel::test
