// A station's start settings in the windows: the main window and the settings dialog show them,
// and the dialog still changes them for the run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/station_start.h"
#include "platform/controls.h"
#include "tests/engine/engine_fixture.h"
#ifndef _WIN32
#include "tests/support/platform_internals.h"
#endif
#include "ui/resource.h"

namespace quorvel::test {
namespace {

SettingLookup lookupOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// The framework window a modal driver acts in: on the Win32 backend the driver hands it over
// itself, on Qt's it is found from the modal widget.
template <class Modal>
CWnd* windowOf(Modal* modal) {
#ifdef _WIN32
    return modal;
#else
    return CWnd::FromHandle(internal::handleOfWidget(modal));
#endif
}

class StationSettingsShown : public EngineTest {
protected:
    void openSettings(const std::function<void(CDialog& settings)>& inside) {
        ModalDriver settingsDriver([&](auto* modal) {
            CWnd* settings = windowOf(modal);
            ASSERT_NE(settings, nullptr);
            inside(*static_cast<CDialog*>(settings));
        });
        clickControl(dlg, IDC_LIMIT_ALARM);
        EXPECT_TRUE(settingsDriver.ran());
    }
    static std::string text(CDialog& d, int id) { return d.GetDlgItem(id)->GetWindowText(); }
    static int checked(CDialog& d, int id) {
        CButton b;
        b.Attach(d.GetDlgItem(id)->GetSafeHwnd());
        const int state = b.GetCheck();
        b.Detach();
        return state;
    }
};

TEST_F(StationSettingsShown, TheSettingsDialogOpensWithTheStationsValues) {
    struct Row {
        const char* description;
        std::map<std::string, std::string> settings;
        // The dialog's upper, lower, share labels, bit, check box, rising, falling.
        const char* upper;
        const char* lower;
        const char* pre;
        const char* post;
        const char* bit;
        int alarm;
        int rising;
    };
    const Row rows[] = {
        {"none: the defaults", {}, "10", "-10", "50%", "50%", "0", BST_CHECKED, BST_CHECKED},
        {"every one",
         {{kUpperVariable, "2.5"},
          {kLowerVariable, "-0.75"},
          {kPreTriggerVariable, "20"},
          {kAlarmVariable, "off"},
          {kAlarmBitVariable, "5"},
          {kAlarmEdgeVariable, "falling"}},
         "2.5", "-0.75", "20%", "80%", "5", BST_UNCHECKED, BST_UNCHECKED},
        {"bad ones keep their defaults",
         {{kUpperVariable, "x"}, {kPreTriggerVariable, "150"}, {kAlarmEdgeVariable, "down"}},
         "10", "-10", "50%", "50%", "0", BST_CHECKED, BST_CHECKED},
        {"a limit in the exponent form, a share at its end",
         {{kUpperVariable, "2e6"}, {kPreTriggerVariable, "100"}},
         "2e+006", "-10", "100%", "0%", "0", BST_CHECKED, BST_CHECKED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        RecordingDriver board;
        ScopedAioDriver scope{board};
        CQuorvelDlg station;
        station.m_station.parts.start = stationStart(lookupOf(row.settings));
        const auto open = [&](const std::function<void(CDialog&)>& inside) {
            ModalDriver settingsDriver(
                [&](auto* modal) { inside(*static_cast<CDialog*>(windowOf(modal))); });
            clickControl(station, IDC_LIMIT_ALARM);
            EXPECT_TRUE(settingsDriver.ran());
        };
        runDialog(station, [&] {
            open([&](CDialog& s) {
                EXPECT_EQ(text(s, IDC_UPPER_LIMIT), row.upper);
                EXPECT_EQ(text(s, IDC_LOWER_LIMIT), row.lower);
                EXPECT_EQ(text(s, IDC_PRETRIGGER_LABEL), row.pre);
                EXPECT_EQ(text(s, IDC_POSTTRIGGER_LABEL), row.post);
                EXPECT_EQ(text(s, IDC_ALARM_BIT), row.bit);
                EXPECT_EQ(checked(s, IDC_ALARM_OUTPUT), row.alarm);
                EXPECT_EQ(checked(s, IDC_EDGE_RISING), row.rising);
                EXPECT_EQ(checked(s, IDC_EDGE_FALLING),
                          row.rising == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
                s.EndDialog(IDCANCEL);
            });
        });
    }
}

TEST_F(StationSettingsShown, TheDialogStillChangesThemForTheRun) {
    dlg.m_station.parts.start =
        stationStart(lookupOf({{kUpperVariable, "2.5"},
                               {kLowerVariable, "-2.5"},
                               {kAlarmBitVariable, "5"},
                               {kAlarmEdgeVariable, "falling"}}));
    runDialog(dlg, [&] {
        EXPECT_EQ(controlText(IDC_UPPER_LABEL), "2.500V");
        EXPECT_EQ(controlText(IDC_LOWER_LABEL), "-2.500V");
        dlg.OnBnClickedInitialize();
        driver.clearCalls();
        openSettings([&](CDialog& s) {
            replaceFieldText(s, IDC_UPPER_LIMIT, "4");
            replaceFieldText(s, IDC_ALARM_BIT, "6");
            clickControl(s, IDC_EDGE_RISING);
            clickControl(s, IDOK);
        });
        EXPECT_EQ(controlText(IDC_UPPER_LABEL), "4.000V");
        EXPECT_EQ(controlText(IDC_LOWER_LABEL), "-2.500V");
    });
    EXPECT_EQ(dlg.m_fUpperLimit, 4.0f);
    EXPECT_EQ(dlg.m_fLowerLimit, -2.5f);
    EXPECT_EQ(dlg.m_nAlarmBit, 6);
    EXPECT_EQ(dlg.m_nAlarmEdge, 0);
    EXPECT_EQ(driver.calls(), std::vector<std::string>{"AioOutputDoBit(1,6,0)"});
}

}  // namespace
}  // namespace quorvel::test
