// The limit and alarm settings dialog, opened from the main window's button as the operator does.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "device/aio.h"
#include "platform/app.h"
#include "platform/controls.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/platform_internals.h"
#include "tests/support/temp_dir.h"
#include "ui/config_dlg.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Drives the modal settings dialog through its real controls and checks what it shows and what it
// hands back to the main window `dlg`. Each test runs the main window with `runDialog`, and
// `openSettings` clicks the button and runs the test's steps while the dialog is up. Those steps
// must close the dialog, by OK, Cancel or Escape, before the click can return. Checks inside them
// see the dialog's unconfirmed state, and checks after them see what the main window holds. The
// helpers read and change controls by resource id, so a test works on what the operator would see
// and not on the dialog's own members.
class Settings : public EngineTest {
protected:
    // Opens the settings dialog from the main window and runs `inside` in it.
    void openSettings(const std::function<void(CDialog& settings)>& inside) {
        // The driver has to exist before the click, because the click does not come back until the
        // dialog has closed; the steps given here run in between.
        ModalDriver settingsDriver([&](QWidget* modal) {
            CWnd* settings = CWnd::FromHandle(internal::handleOfWidget(modal));
            ASSERT_NE(settings, nullptr);
            // An unchecked downcast: it relies on the modal window being a `CDialog`, so a plain
            // message box appearing here must not be handled through `openSettings`.
            inside(*static_cast<CDialog*>(settings));
        });
        clickControl(dlg, IDC_LIMIT_ALARM);
        // Without this check a button that opened nothing would let a test pass with none of its
        // inner expectations run.
        EXPECT_TRUE(settingsDriver.ran());
    }
    static std::string text(CDialog& d, int id) { return d.GetDlgItem(id)->GetWindowText(); }
    static void type(CDialog& d, int id, const std::string& utf8) { replaceFieldText(d, id, utf8); }
    // Asks the control itself through its window handle, so the result is the state on screen and
    // not the value the dialog or main window holds.
    static int checked(CDialog& d, int id) {
        CButton b;
        b.Attach(d.GetDlgItem(id)->GetSafeHwnd());
        return b.GetCheck();
    }
    // Qt notifies only when the value really changes, so moving to the present position triggers
    // nothing. The `ASSERT_NE` leaves this helper alone; the calling test carries on after it.
    static void moveSlider(CDialog& d, int to) {
        auto* slider = qobject_cast<QSlider*>(controlWidget(d, IDC_PRETRIGGER_SLIDER));
        ASSERT_NE(slider, nullptr);
        slider->setValue(to);  // what a drag does: every value change notifies
    }
};

TEST_F(Settings, OpensWithTheHeldValues) {
    runDialog(dlg, [&] {
        openSettings([&](CDialog& s) {
            EXPECT_STREQ(s.GetRuntimeClass()->m_lpszClassName, "CConfigDlg");
            EXPECT_EQ(text(s, IDC_UPPER_LIMIT), "10");
            EXPECT_EQ(text(s, IDC_LOWER_LIMIT), "-10");
            EXPECT_EQ(text(s, IDC_PRETRIGGER_LABEL), "50%");
            EXPECT_EQ(text(s, IDC_POSTTRIGGER_LABEL), "50%");
            EXPECT_EQ(text(s, IDC_ALARM_BIT), "0");
            EXPECT_EQ(checked(s, IDC_ALARM_OUTPUT), BST_CHECKED);
            EXPECT_EQ(checked(s, IDC_EDGE_RISING), BST_CHECKED);
            EXPECT_EQ(checked(s, IDC_EDGE_FALLING), BST_UNCHECKED);
            CSliderCtrl slider;
            slider.Attach(s.GetDlgItem(IDC_PRETRIGGER_SLIDER)->GetSafeHwnd());
            EXPECT_EQ(slider.GetPos(), 50);
            EXPECT_EQ(slider.GetRangeMin(), 0);
            EXPECT_EQ(slider.GetRangeMax(), 100);
            // The focus starts on OK, so a test that sends keys to another control has to address
            // or focus that control first.
            EXPECT_EQ(QApplication::focusWidget(), controlWidget(s, IDOK));
            // Closing with `IDCANCEL` keeps a test that only looks from handing any values over.
            s.EndDialog(IDCANCEL);
        });
    });
}

// A slider move updates the shares and writes the held values back into the fields, so text typed
// before the move is lost. Here 7.5 and 3 are typed, the slider goes to 30, and the fields show 10
// and 0 again beside 30% and 100 - 30 = 70%.
TEST_F(Settings, TheSliderUpdatesBothSharesAndRewritesTheFields) {
    runDialog(dlg, [&] {
        openSettings([&](CDialog& s) {
            type(s, IDC_UPPER_LIMIT, "7.5");
            type(s, IDC_ALARM_BIT, "3");
            clickControl(s, IDC_EDGE_FALLING);
            clickControl(s, IDC_ALARM_OUTPUT);
            moveSlider(s, 30);
            EXPECT_EQ(text(s, IDC_PRETRIGGER_LABEL), "30%");
            EXPECT_EQ(text(s, IDC_POSTTRIGGER_LABEL), "70%");
            // Unconfirmed text and the check box go back to the held values ...
            EXPECT_EQ(text(s, IDC_UPPER_LIMIT), "10");
            EXPECT_EQ(text(s, IDC_ALARM_BIT), "0");
            EXPECT_EQ(checked(s, IDC_ALARM_OUTPUT), BST_CHECKED);
            // ... the radio buttons, not bound to values, keep their state.
            EXPECT_EQ(checked(s, IDC_EDGE_FALLING), BST_CHECKED);
            EXPECT_EQ(checked(s, IDC_EDGE_RISING), BST_UNCHECKED);
            clickControl(s, IDOK);
        });
    });
    EXPECT_EQ(dlg.m_nPreTrigger, 30);
    // 1 stands for the falling edge. It is read from the radio buttons at OK, which is why the
    // choice made before the slider move still counts.
    EXPECT_EQ(dlg.m_nAlarmEdge, 1);
}

// Up and Left lower the share by 1, Down and Right raise it by 1, the page keys move it by 20 (49
// - 20 = 29, 49 + 20 = 69), and Home and End go to 0 and 100. Up and Page Up run against a plain
// `QSlider`, where they raise the value.
struct SliderKeyRow {
    int key;
    int share;  // the pre-trigger share after the key, from 49
};
class SettingsSliderKeys : public Settings, public testing::WithParamInterface<SliderKeyRow> {};

// The pre-trigger share moves as on the window system's trackbar, and both labels follow.
TEST_P(SettingsSliderKeys, MoveTheShareAsTheWindowSystemsTrackbar) {
    const SliderKeyRow& row = GetParam();
    runDialog(dlg, [&] {
        // Must be set before the dialog opens, since the dialog takes its starting share from the
        // main window.
        dlg.m_nPreTrigger = 49;
        openSettings([&](CDialog& s) {
            QWidget* slider = controlWidget(s, IDC_PRETRIGGER_SLIDER);
            slider->setFocus();
            pressKey(slider, row.key);
            EXPECT_EQ(text(s, IDC_PRETRIGGER_LABEL), std::to_string(row.share) + "%");
            EXPECT_EQ(text(s, IDC_POSTTRIGGER_LABEL), std::to_string(100 - row.share) + "%");
            clickControl(s, IDOK);
        });
    });
    EXPECT_EQ(dlg.m_nPreTrigger, row.share);
}
// The rows are named by position, row0 to row7, so a row inserted in the middle renames the tests
// after it.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsSliderKeys,
    testing::Values(SliderKeyRow{Qt::Key_Up, 48}, SliderKeyRow{Qt::Key_Down, 50},
                    SliderKeyRow{Qt::Key_PageUp, 29}, SliderKeyRow{Qt::Key_PageDown, 69},
                    SliderKeyRow{Qt::Key_Left, 48}, SliderKeyRow{Qt::Key_Right, 50},
                    SliderKeyRow{Qt::Key_Home, 0}, SliderKeyRow{Qt::Key_End, 100}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST_F(Settings, TheEdgeButtonsAreRadioButtonsToAccessibility) {
    runDialog(dlg, [&] {
        openSettings([&](CDialog& s) {
            const std::pair<int, QAccessible::Role> roles[] = {
                {IDC_EDGE_RISING, QAccessible::RadioButton},
                {IDC_EDGE_FALLING, QAccessible::RadioButton},
                {IDC_ALARM_OUTPUT, QAccessible::CheckBox},
            };
            for (const auto& [id, role] : roles) {
                QAccessibleInterface* a =
                    QAccessible::queryAccessibleInterface(controlWidget(s, id));
                ASSERT_NE(a, nullptr) << id;
                EXPECT_EQ(a->role(), role) << id;
                // Compared with the control's own state and not with a fixed value, so this holds
                // whichever edge is the default.
                EXPECT_EQ(a->state().checked, checked(s, id) == BST_CHECKED) << id;
            }
            s.EndDialog(IDCANCEL);
        });
    });
}

// What a screen reader is told: each field and the slider named by its caption (labelled-by),
// the two share labels told apart by their descriptions, the dialog modal and the main window
// disabled behind it; after OK the plot's description names the new limits.
TEST_F(Settings, ToAScreenReaderEachControlIsNamedByItsCaptionAndTheOwnerIsDisabled) {
    const auto a11y = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    // Gives the name of the first control that labels this one, or an empty string when there is
    // none, which is what the rows with an empty label expect.
    const auto labelOf = [](QAccessibleInterface* i) {
        const auto labels = i->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.front().first->text(QAccessible::Name);
    };
    // Declared outside the lambdas because the same interface is asked three times: before the
    // dialog opens, while it is open and after it has closed.
    QAccessibleInterface* mainWindow = nullptr;
    runDialog(dlg, [&] {
        mainWindow = a11y(internal::widgetOf(dlg.GetSafeHwnd()));
        ASSERT_NE(mainWindow, nullptr);
        EXPECT_EQ(mainWindow->role(), QAccessible::Dialog);
        EXPECT_FALSE(mainWindow->state().modal) << "nothing stands behind the main window";
        EXPECT_FALSE(mainWindow->state().disabled);
        openSettings([&](CDialog& s) {
            QAccessibleInterface* settings = a11y(internal::widgetOf(s.GetSafeHwnd()));
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(settings->role(), QAccessible::Dialog);
            EXPECT_TRUE(settings->state().modal);
            EXPECT_TRUE(mainWindow->state().disabled) << "the owner, while the dialog is open";
            // `name` is what the control itself is called, `label` the name of the control that
            // labels it. The fields and the slider have the same text in both, while the radio
            // buttons keep their own text as name and share the caption エッジ as label.
            struct Row {
                int id;
                QAccessible::Role role;
                const char* name;
                const char* label;
                const char* description;
            };
            const Row rows[] = {
                {IDC_UPPER_LIMIT, QAccessible::EditableText, "上限値", "上限値", "V"},
                {IDC_LOWER_LIMIT, QAccessible::EditableText, "下限値", "下限値", "V"},
                {IDC_PRETRIGGER_SLIDER, QAccessible::Slider, "プリトリガ", "プリトリガ", ""},
                {IDC_ALARM_BIT, QAccessible::EditableText, "デジタル出力ビット",
                 "デジタル出力ビット", ""},
                {IDC_PRETRIGGER_LABEL, QAccessible::StaticText, "50%", "", "プリトリガ"},
                {IDC_POSTTRIGGER_LABEL, QAccessible::StaticText, "50%", "", "ポストトリガ"},
                {IDC_EDGE_RISING, QAccessible::RadioButton, "立ち上がり", "エッジ", ""},
                {IDC_EDGE_FALLING, QAccessible::RadioButton, "立ち下がり", "エッジ", ""},
            };
            for (const Row& r : rows) {
                SCOPED_TRACE(r.id);
                QAccessibleInterface* i = a11y(controlWidget(s, r.id));
                ASSERT_NE(i, nullptr);
                EXPECT_EQ(i->role(), r.role);
                EXPECT_EQ(i->text(QAccessible::Name), QString::fromUtf8(r.name));
                EXPECT_EQ(labelOf(i), QString::fromUtf8(r.label));
                EXPECT_EQ(i->text(QAccessible::Description), QString::fromUtf8(r.description));
            }
            // A field's text is one run of attributes, so that a screen reader reading it by
            // runs reads it whole.
            for (int id : {IDC_UPPER_LIMIT, IDC_ALARM_BIT}) {
                SCOPED_TRACE(id);
                QAccessibleTextInterface* text = a11y(controlWidget(s, id))->textInterface();
                ASSERT_NE(text, nullptr);
                const int n = text->characterCount();
                EXPECT_EQ(text->text(0, n),
                          id == IDC_UPPER_LIMIT ? QStringLiteral("10") : QStringLiteral("0"));
                // Every offset has to report the whole text as its run: for "10", offsets 0 and 1
                // must both give 0 to 2.
                for (int at = 0; at < n; ++at) {
                    // -2 is neither a valid start nor a possible end, so a call that leaves the
                    // outputs untouched fails the checks below.
                    int start = -2, end = -2;
                    text->attributes(at, &start, &end);
                    EXPECT_EQ(start, 0) << at;
                    EXPECT_EQ(end, n) << at;
                }
            }
            // Each group box is a panel named by its caption, holding the controls inside it.
            const std::pair<int, const char*> groups[] = {
                {IDC_PRETRIGGER_SLIDER, "トリガ設定"}, {IDC_POSTTRIGGER_LABEL, "トリガ設定"},
                {IDC_UPPER_LIMIT, "リミット設定"},     {IDC_LOWER_LIMIT, "リミット設定"},
                {IDC_ALARM_OUTPUT, "アラーム設定"},    {IDC_ALARM_BIT, "アラーム設定"},
                {IDC_EDGE_RISING, "アラーム設定"},     {IDC_EDGE_FALLING, "アラーム設定"},
                {IDOK, nullptr},
            };
            for (const auto& [id, group] : groups) {
                SCOPED_TRACE(id);
                QAccessibleInterface* parent = a11y(controlWidget(s, id))->parent();
                ASSERT_NE(parent, nullptr);
                // A null group marks a control that sits directly on the dialog, outside the group
                // boxes.
                if (group == nullptr) {
                    EXPECT_EQ(parent->role(), QAccessible::Dialog);
                    continue;
                }
                EXPECT_EQ(parent->role(), QAccessible::Grouping);
                EXPECT_EQ(parent->text(QAccessible::Name), QString::fromUtf8(group));
                // `indexOfChild` gives -1 for a stranger, so this checks the link downwards as
                // well: the control names the group as parent, and the group lists the control as
                // child.
                EXPECT_GE(parent->indexOfChild(a11y(controlWidget(s, id))), 0);
                EXPECT_EQ(parent->parent()->role(), QAccessible::Dialog);
            }
            type(s, IDC_UPPER_LIMIT, "2.5");
            type(s, IDC_LOWER_LIMIT, "-2.5");
            clickControl(s, IDOK);
        });
        // The click that opened the dialog has returned by now, so the dialog is closed and the
        // owner must be usable again.
        EXPECT_FALSE(mainWindow->state().disabled) << "the owner, once the dialog closed";
        QAccessibleInterface* plot = a11y(controlWidget(dlg, IDC_PLOT));
        ASSERT_NE(plot, nullptr);
        EXPECT_EQ(plot->role(), QAccessible::Chart);
        EXPECT_EQ(plot->text(QAccessible::Name), QString::fromUtf8("波形"));
        EXPECT_EQ(plot->text(QAccessible::Description),
                  QString::fromUtf8("上限値 2.500V、下限値 -2.500V"));
    });
}

// An arrow key moves the focus to the other edge button and checks it, as on the window
// system; the focus stays in the group, and OK takes the edge checked last.
TEST_F(Settings, ArrowKeysMoveAndCheckWithinTheEdgeButtons) {
    runDialog(dlg, [&] {
        openSettings([&](CDialog& s) {
            // Gives the walk a known start: the rising edge checked and holding the focus.
            clickControl(s, IDC_EDGE_RISING);
            // Each pair is a key and the button it must lead to. With two buttons each arrow key
            // goes to the other one, wrapping at the ends: Right from the falling edge returns to
            // the rising one. Seven steps from the rising edge end on the falling one, hence the 1
            // expected after OK.
            const std::pair<int, int> steps[] = {
                {Qt::Key_Right, IDC_EDGE_FALLING}, {Qt::Key_Right, IDC_EDGE_RISING},
                {Qt::Key_Down, IDC_EDGE_FALLING},  {Qt::Key_Down, IDC_EDGE_RISING},
                {Qt::Key_Up, IDC_EDGE_FALLING},    {Qt::Key_Left, IDC_EDGE_RISING},
                {Qt::Key_Left, IDC_EDGE_FALLING}};
            for (const auto& [key, to] : steps) {
                SCOPED_TRACE(to);
                pressKey(QApplication::focusWidget(), key);
                EXPECT_EQ(QApplication::focusWidget(), controlWidget(s, to));
                EXPECT_EQ(checked(s, to), BST_CHECKED);
                EXPECT_EQ(checked(s, to == IDC_EDGE_RISING ? IDC_EDGE_FALLING : IDC_EDGE_RISING),
                          BST_UNCHECKED);
            }
            clickControl(s, IDOK);
        });
    });
    EXPECT_EQ(dlg.m_nAlarmEdge, 1);
}

TEST_F(Settings, OkTakesTheValuesOverAndWritesTheIdleLevel) {
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        // Drops the calls made by the initialization, so that the list compared at the end holds
        // only what the settings command caused.
        driver.clearCalls();
        // Seeds the log with text that must be gone afterwards, which shows that the command
        // clears the log and does not append to it.
        dlg.m_strLog = "cleared by the command\r\n";
        openSettings([&](CDialog& s) {
            type(s, IDC_UPPER_LIMIT, "2.5");
            type(s, IDC_LOWER_LIMIT, "-2.5");
            type(s, IDC_ALARM_BIT, "4");
            clickControl(s, IDC_EDGE_FALLING);
            clickControl(s, IDC_ALARM_OUTPUT);
            clickControl(s, IDOK);
        });
        // The labels are read while the main window is still running, the members after it has
        // closed; limits are shown with three decimals, so 2.5 becomes "2.500V".
        EXPECT_EQ(controlText(IDC_UPPER_LABEL), "2.500V");
        EXPECT_EQ(controlText(IDC_LOWER_LABEL), "-2.500V");
        EXPECT_EQ(controlText(IDC_LOG), cp("リミット・アラーム設定が正常終了しました。\r\n"));
    });
    EXPECT_EQ(dlg.m_fUpperLimit, 2.5f);
    EXPECT_EQ(dlg.m_fLowerLimit, -2.5f);
    EXPECT_EQ(dlg.m_nAlarmBit, 4);
    EXPECT_EQ(dlg.m_nAlarmEdge, 1);
    EXPECT_FALSE(dlg.m_bAlarmOutput);
    // Exactly one driver call is expected, made although the alarm output box was just cleared.
    // Its second argument is the newly typed bit 4, so the write comes from the new settings; the
    // third is the level that goes with the falling edge.
    EXPECT_EQ(driver.calls(), std::vector<std::string>{"AioOutputDoBit(1,4,1)"});
}

// Leading blanks are skipped and reading stops at the first character that does not fit: "12abc"
// gives 12 and " 2 bits" gives 2. Text with no number at its start is refused instead, as the
// unparsable rows further down show.
TEST_F(Settings, TextAfterALeadingNumberIsIgnored) {
    runDialog(dlg, [&] {
        openSettings([&](CDialog& s) {
            type(s, IDC_UPPER_LIMIT, "12abc");
            type(s, IDC_ALARM_BIT, " 2 bits");
            clickControl(s, IDOK);
        });
    });
    EXPECT_EQ(dlg.m_fUpperLimit, 12.0f);
    EXPECT_EQ(dlg.m_nAlarmBit, 2);
}

TEST_F(Settings, LimitsBeyondTheFloatRangeBecomeInfinities) {
    struct Row {
        const char* typed;
        float stored;
    };
    // The largest float is about 3.4028235e38, so 1e39 overflows to infinity with its sign kept.
    // 1e-50 lies below the smallest subnormal, about 1.4e-45, and becomes 0 without being refused.
    const Row rows[] = {
        {"1e39", std::numeric_limits<float>::infinity()},
        {"-1e39", -std::numeric_limits<float>::infinity()},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"3.40282356e38", std::numeric_limits<float>::max()},  // rounds down to the largest
        {"1e-50", 0.0f},
    };
    runDialog(dlg, [&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.typed);
            // The dialog is opened anew for each row, so from the second row on it starts with the
            // limit the row before stored.
            openSettings([&](CDialog& s) {
                type(s, IDC_UPPER_LIMIT, r.typed);
                clickControl(s, IDOK);
            });
            EXPECT_EQ(dlg.m_fUpperLimit, r.stored);
        }
    });
}

TEST_F(Settings, AnUnparsableFieldKeepsTheDialogOpenWithTheFocusThere) {
    struct Row {
        int id;
        const char* typed;
        const char* message;
    };
    // An empty field is refused like one without a number. 70000 consists of digits only and is
    // refused all the same, so the size of an integer counts as well as its form.
    const Row rows[] = {
        {IDC_UPPER_LIMIT, "abc", "Please enter a number."},
        {IDC_LOWER_LIMIT, "", "Please enter a number."},
        {IDC_ALARM_BIT, "x1", "Please enter an integer."},
        {IDC_ALARM_BIT, "70000", "Please enter an integer."},
    };
    runDialog(dlg, [&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.typed);
            std::vector<MessageBoxRecord> boxes;
            // Answers the message box with OK at once and records it, so no second modal window
            // waits for an operator.
            setMessageBoxHandler([&](const MessageBoxRecord& b) {
                boxes.push_back(b);
                return IDOK;
            });
            openSettings([&](CDialog& s) {
                type(s, r.id, r.typed);
                clickControl(s, IDOK);
                EXPECT_NE(s.GetSafeHwnd(), kNoWindow);  // still open
                EXPECT_EQ(QApplication::focusWidget(), controlWidget(s, r.id));
                auto* edit = qobject_cast<QLineEdit*>(controlWidget(s, r.id));
                // The refused text is selected as a whole, so the next typing replaces it.
                EXPECT_EQ(edit->selectedText(), edit->text());
                s.EndDialog(IDCANCEL);
            });
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, r.message);
            EXPECT_EQ(boxes[0].caption, AfxGetAppName());
            // The mask keeps only the icon bits of the type, leaving the button choice out of the
            // comparison.
            EXPECT_EQ(boxes[0].type & 0xF0u, MB_ICONEXCLAMATION);
            // The handler refers to `boxes`, which lives for one pass of the loop, so it must be
            // removed before the pass ends.
            setMessageBoxHandler({});
        }
    });
    EXPECT_EQ(dlg.m_fUpperLimit, 10.0f);
}

TEST_F(Settings, CancelTakesNothingOverButStillLogsTheCompletionLine) {
    runDialog(dlg, [&] {
        dlg.m_strLog = "earlier\r\n";
        openSettings([&](CDialog& s) {
            type(s, IDC_UPPER_LIMIT, "1");
            moveSlider(s, 10);
            pressKey(controlWidget(s, IDC_UPPER_LIMIT), Qt::Key_Escape);
        });
    });
    EXPECT_EQ(dlg.m_strLog, cp("リミット・アラーム設定が正常終了しました。\r\n"));
    EXPECT_EQ(dlg.m_fUpperLimit, 10.0f);
    EXPECT_EQ(dlg.m_nPreTrigger, 50);
    EXPECT_EQ(driver.callCount("AioOutputDoBit"), 0);
}

// The bit is kept or replaced on its own. The failing write leaves 0 in place of the typed 9,
// while the limit 5 and its label are taken over, and the completion line still follows the error
// in the log.
TEST_F(Settings, AFailingAlarmOutputKeepsTheOldBitButTakesTheRestOver) {
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        driver.failCall("AioOutputDoBit", 80008);
        openSettings([&](CDialog& s) {
            type(s, IDC_UPPER_LIMIT, "5");
            type(s, IDC_ALARM_BIT, "9");
            clickControl(s, IDOK);
        });
    });
    EXPECT_EQ(dlg.m_strLog, errorBlock("AioOutputDoBit", 80008) +
                                cp("リミット・アラーム設定が正常終了しました。\r\n"));
    EXPECT_EQ(dlg.m_nAlarmBit, 0);
    EXPECT_EQ(dlg.m_fUpperLimit, 5.0f);
    EXPECT_EQ(dlg.m_strUpperLabel, "5.000V");
}

TEST_F(Settings, TicksAndTheEndMessageGoOnWhileTheDialogIsOpen) {
    // The capture is written to `Quorvel.csv` by relative path, so a temporary working directory
    // keeps the file away from the real one and from other tests.
    TempCwd cwd("quorvel-settings");
    driver.setSamples({std::vector<float>(1000, 1.0f), std::nullopt});
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedInspect();
        openSettings([&](CDialog& s) {
            const int reads = driver.callCount("AioGetAiSamplingDataEx");
            // Waits for at least two more reads than at opening: with 3 counted so far, it goes on
            // at 5. This shows the main window's ticks repeating under the modal dialog.
            EXPECT_TRUE(
                waitUntil([&] { return driver.callCount("AioGetAiSamplingDataEx") > reads + 1; }));
            // The slider goes first because its move rewrites the fields; a limit typed before it
            // would be lost.
            moveSlider(s, 20);
            type(s, IDC_UPPER_LIMIT, "3");
            // The message is only queued here and handled later by the running message loop, which
            // is why the file is waited for and not expected at once.
            ASSERT_TRUE(::PostMessage(dlg.GetSafeHwnd(), AIOM_AIE_END, 0, 0));
            EXPECT_TRUE(waitUntil([&] { return fs::exists("Quorvel.csv"); }));
            clickControl(s, IDOK);
        });
    });
    // Binary mode leaves the line ends as written, and `getline` removes only the line feed, so
    // the expected text ends in a carriage return.
    std::ifstream in("Quorvel.csv", std::ios::binary);
    std::string first;
    std::getline(in, first);
    // The capture used the settings from before the dialog: the armed delay of 500.
    EXPECT_EQ(first, cp("ポストトリガ開始位置：500\r"));
    // The limit line arrives while the dialog is open and survives its closing, so the log is
    // cleared when the command starts; the completion line is then appended.
    EXPECT_EQ(dlg.m_strLog, cp("リミットオーバーが発生しました\r\n") +
                                cp("リミット・アラーム設定が正常終了しました。\r\n"));
    EXPECT_EQ(dlg.m_nPreTrigger, 20);
}

}  // namespace
}  // namespace quorvel::test
