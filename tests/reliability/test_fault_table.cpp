// The fault table: every driver function the program calls, failing at every step of every
// command and handler, from every state the command can be issued in, with the driver's error
// text available or not. Each row checks the log, the state, the calls that still ran, and that
// the same action succeeds once the fault is gone (nothing stays stuck, no capture is lost).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <functional>

#include "device/aio.h"
#include "engine/texts.h"
#include "platform/dc.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/platform_internals.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using Calls = std::vector<std::string>;

enum class Action { Initialize, FreeRun, Inspect, Stop, Exit, Tick, EndEvent, SettingsOk };
enum class Prior { Idle, FreeRun, Armed, Tripped, Stopped };

const char* name(Action a) {
    switch (a) {
        case Action::Initialize:
            return "initialize";
        case Action::FreeRun:
            return "freerun";
        case Action::Inspect:
            return "inspect";
        case Action::Stop:
            return "stop";
        case Action::Exit:
            return "exit";
        case Action::Tick:
            return "tick";
        case Action::EndEvent:
            return "endevent";
        case Action::SettingsOk:
            return "settingsok";
    }
    return "?";
}
const char* name(Prior p) {
    switch (p) {
        case Prior::Idle:
            return "idle";
        case Prior::FreeRun:
            return "freerun";
        case Prior::Armed:
            return "armed";
        case Prior::Tripped:
            return "tripped";
        case Prior::Stopped:
            return "stopped";
    }
    return "?";
}

// The driver calls each action makes, in order, when every call succeeds.
Calls stepsOf(Action a) {
    using enum AioFunction;
    const auto calls = [](std::initializer_list<AioFunction> functions) {
        Calls names;
        for (const AioFunction f : functions) names.emplace_back(aioFunctionName(f));
        return names;
    };
    switch (a) {
        case Action::Initialize:
            return calls({Init, ResetProcess, ResetDevice, SetAiRange, SetAiChannels,
                          SetAiChannelSequence, SetAiMemoryType, SetAiSamplingClock});
        case Action::FreeRun:
            return calls({StopAi, SetAiStopTrigger, SetAiEvent, StartAi});
        case Action::Inspect:
            return calls({OutputDoBit, StopAi, SetAiStopTrigger, SetAiStopOutRangeEx,
                          SetAiStopDelayTimes, SetAiEvent, StartAi});
        case Action::Stop:
            return calls({StopAi});
        case Action::Exit:
            return calls({Exit});
        case Action::Tick:
            return calls({GetAiSamplingDataEx});
        // In an armed inspection, with the alarm output on: the alarm bit, then the block.
        case Action::EndEvent:
            return calls({OutputDoBit, GetAiSamplingDataEx});
        case Action::SettingsOk:
            return calls({OutputDoBit});
    }
    return {};
}

// The states an action can meet. Ticks only come while the timer runs; an end event only
// reaches the driver in an armed or tripped inspection.
std::vector<Prior> priorsOf(Action a) {
    switch (a) {
        case Action::Tick:
            return {Prior::FreeRun, Prior::Armed, Prior::Tripped};
        case Action::EndEvent:
            return {Prior::Armed, Prior::Tripped};
        default:
            return {Prior::Idle, Prior::FreeRun, Prior::Armed, Prior::Tripped, Prior::Stopped};
    }
}

struct Row {
    Action action;
    Prior prior;
    std::size_t step;
    bool errorTextFails;  // AioGetErrorString fails as well: the block still has three lines
    std::string function() const { return stepsOf(action)[step]; }
    std::int32_t code() const {
        return 20000 + static_cast<std::int32_t>(action) * 100 + static_cast<std::int32_t>(step);
    }
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << name(r.action) << "/" << name(r.prior) << "/" << r.function()
              << (r.errorTextFails ? "/no-text" : "");
}

std::vector<Row> allRows() {
    std::vector<Row> rows;
    for (Action a : {Action::Initialize, Action::FreeRun, Action::Inspect, Action::Stop,
                     Action::Exit, Action::Tick, Action::EndEvent, Action::SettingsOk}) {
        for (Prior p : priorsOf(a)) {
            for (std::size_t s = 0; s < stepsOf(a).size(); ++s) {
                for (bool noText : {false, true}) {
                    if (a == Action::Exit && noText) continue;  // exit asks for no text
                    rows.push_back({a, p, s, noText});
                }
            }
        }
    }
    return rows;
}

const std::string kPriorLog = "the previous command's line\r\n";
const std::string kPriorStatus = "status before";

class FaultTable : public EngineTest, public testing::WithParamInterface<Row> {
protected:
    TempCwd cwd{"quorvel-faulttable"};  // the capture file lands in a folder of the row's own
    void SetUp() override { driver.setSamples({std::vector<float>(1000, 1.0f), std::nullopt}); }

    // Brings the dialog into the prior state, through the commands themselves.
    void enter(Prior p) {
        // The timer stays "running" but never fires during the row: ticks are the rows' own.
        dlg.m_nTimerInterval = 3600 * 1000;
        dlg.OnBnClickedInitialize();
        switch (p) {
            case Prior::Idle:
                break;
            case Prior::FreeRun:
                dlg.OnBnClickedFreeRun();
                break;
            case Prior::Armed:
                dlg.OnBnClickedInspect();
                break;
            case Prior::Tripped:
                dlg.OnBnClickedInspect();
                dlg.SendMessage(AIOM_AIE_END);
                break;
            case Prior::Stopped:
                dlg.OnBnClickedInspect();
                dlg.OnBnClickedStop();
                break;
        }
        dlg.m_strLog = kPriorLog;
        dlg.m_strStatus = kPriorStatus;
        dlg.RefreshControls();
        std::filesystem::remove("Quorvel.csv");
        driver.clearCalls();
    }

    QImage plot() const {
        DrawSurface* s = internal::drawSurfaceOf(dlg.GetDlgItem(IDC_PLOT)->GetSafeHwnd());
        return s != nullptr ? s->image.copy() : QImage();
    }

    // Runs the action once; for the settings dialog, types a new upper limit and bit and
    // presses OK.
    void perform(Action a) {
        switch (a) {
            case Action::Initialize:
                dlg.OnBnClickedInitialize();
                break;
            case Action::FreeRun:
                dlg.OnBnClickedFreeRun();
                break;
            case Action::Inspect:
                dlg.OnBnClickedInspect();
                break;
            case Action::Stop:
                dlg.OnBnClickedStop();
                break;
            case Action::Exit:
                dlg.OnBnClickedExit();
                break;
            case Action::Tick:
                dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
                break;
            case Action::EndEvent:
                dlg.SendMessage(AIOM_AIE_END);
                break;
            case Action::SettingsOk: {
                ModalDriver settings([&](QWidget* modal) {
                    CDialog* s = dialogOf(modal);
                    ASSERT_NE(s, nullptr);
                    s->GetDlgItem(IDC_UPPER_LIMIT)->SetWindowText("5");
                    s->GetDlgItem(IDC_ALARM_BIT)->SetWindowText("3");
                    clickControl(*s, IDOK);
                });
                dlg.OnBnClickedLimitAlarm();
                EXPECT_TRUE(settings.ran());
                break;
            }
        }
    }

    std::string block(const Row& r) const {
        const EngineTexts& t = engineTexts();
        const std::string text =
            r.errorTextFails ? t.noErrorText : "error " + std::to_string(r.code());
        return t.errorFunction1 + r.function() + t.errorFunction2 + t.errorCode +
               std::to_string(r.code()) + t.crlf + t.errorText + text + t.crlf;
    }
};

TEST_P(FaultTable, FollowsTheFailureRules) {
    const Row& r = GetParam();
    const EngineTexts& t = engineTexts();
    const Calls steps = stepsOf(r.action);
    const std::string fn = r.function();
    int boxes = 0;
    setMessageBoxHandler([&](const MessageBoxRecord&) {
        ++boxes;
        return IDOK;
    });

    auto body = [&] {
        enter(r.prior);
        const DialogState before = DialogState::of(dlg);
        const QImage imageBefore = plot();
        const int pensBefore = GdiObjectsAlive();
        driver.setNextId(7);
        driver.failCall(fn, r.code());
        if (r.errorTextFails) driver.failCall("AioGetErrorString", 1);

        perform(r.action);

        // ---- the calls: up to the failing one, then the error text, nothing after it ----
        Calls expectedCalls(steps.begin(), steps.begin() + static_cast<long>(r.step) + 1);
        bool goesOn = false;  // the action carries on after the failed call
        if (r.action == Action::EndEvent && fn == "AioOutputDoBit") goesOn = true;
        if (r.action != Action::Exit) expectedCalls.push_back("AioGetErrorString");
        if (goesOn) expectedCalls.push_back("AioGetAiSamplingDataEx");
        EXPECT_EQ(driver.callNames(), expectedCalls);

        // ---- the log and the state ----
        DialogState expected = before;
        std::string expectedLog = kPriorLog + block(r);
        switch (r.action) {
            case Action::Initialize:
                expectedLog = block(r);  // the log was cleared first
                if (r.step > 0) expected.deviceId = 7;
                break;
            case Action::FreeRun:
                expected.mode = CQuorvelDlg::kFreeRunMode;
                break;
            case Action::Inspect:
                if (r.step > 0) {
                    expected.mode = CQuorvelDlg::kInspectionMode;
                    expected.stopped = false;
                    expected.markerReady = false;
                }
                break;
            case Action::Stop:
                expected.timerRunning = false;
                break;
            case Action::Exit:
                expectedLog = kPriorLog;  // silent
                expected.timerRunning = false;
                break;
            case Action::Tick:
                EXPECT_EQ(plot(), imageBefore) << "a failed read draws nothing";
                break;
            case Action::EndEvent:
                expectedLog = t.limitOver + block(r);
                expected.status = t.limitOverStatus;
                if (goesOn) {
                    // The capture is not lost to a failed alarm output.
                    expected.markerReady = true;
                    std::string problem;
                    const auto file = readCapture("Quorvel.csv", &problem);
                    ASSERT_TRUE(file.has_value()) << problem;
                    EXPECT_EQ(file->values.size(), 1000u);
                    EXPECT_EQ(file->headerIndex, 500);
                } else {
                    EXPECT_FALSE(std::filesystem::exists("Quorvel.csv"));
                }
                break;
            case Action::SettingsOk:
                expectedLog = block(r) + t.settingsDone;  // cleared, block, completion line
                expected.upper = 5.0f;
                expected.upperLabel = "5.000V";
                break;  // the bit keeps its old value
        }
        EXPECT_EQ(dlg.m_strLog, expectedLog) << utf8FromCp932(dlg.m_strLog);
        EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
        EXPECT_EQ(DialogState::of(dlg), expected);
        EXPECT_EQ(GdiObjectsAlive(), pensBefore);
        if (r.action != Action::Exit) {
            // Whatever the handler left in the log is shown: the reporter refreshes.
            EXPECT_EQ(controlText(IDC_LOG), dlg.m_strLog);
        }
        EXPECT_EQ(boxes, 0) << "a driver failure opens no window";

        if (r.action == Action::Exit) return;  // the window closes; nothing to retry
        // ---- the fault gone, the same action works ----
        driver.clearFailures();
        driver.clearCalls();
        perform(r.action);
        EXPECT_EQ(driver.callNames(), steps);
        if (r.action == Action::EndEvent) {
            std::string problem;
            const auto file = readCapture("Quorvel.csv", &problem);
            ASSERT_TRUE(file.has_value()) << problem;
            EXPECT_EQ(file->values.size(), 1000u);
            EXPECT_TRUE(dlg.m_bMarkerReady);
        }
        EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
    };

    if (r.action == Action::Exit) {
        // The posted close request must end the dialog through its cancel path.
        ModalDriver exitDriver([&](QWidget*) { body(); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    } else {
        runDialog(dlg, body);
    }
    EXPECT_EQ(GdiObjectsAlive(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, FaultTable, testing::ValuesIn(allRows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::ostringstream os;
                             os << info.param;
                             std::string s = os.str();
                             for (char& c : s)
                                 if (c == '/' || c == '-') c = '_';
                             return s;
                         });

// ---- error texts the driver hands over ----------------------------------------------------

struct TextRow {
    const char* what;
    std::string bytes;
    std::string shown;  // the third line's text
};

TEST_F(EngineTest, AnyDriverErrorTextGivesAThreeLineBlockAndNoOverrun) {
    const std::string full(256, 'x');  // fills the buffer with no NUL at all
    const TextRow rows[] = {
        {"empty text", std::string(), engineTexts().noErrorText},
        {"255 bytes", std::string(255, 'y'), std::string(255, 'y')},
        {"256 bytes, no NUL", full, full},
        {"invalid CP932 bytes", std::string("\x81\xff\x82", 3), std::string("\x81\xff\x82", 3)},
        {"Japanese", cp("デバイスが見つかりません"), cp("デバイスが見つかりません")},
    };
    runDialog(dlg, [&] {
        for (const TextRow& r : rows) {
            SCOPED_TRACE(r.what);
            driver.setErrorText(424242, r.bytes);
            driver.failCall("AioStopAi", 424242);
            dlg.m_strLog.clear();
            dlg.OnBnClickedStop();
            driver.clearFailures();
            EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
            const std::string third = engineTexts().errorText + r.shown + "\r\n";
            ASSERT_GE(dlg.m_strLog.size(), third.size());
            EXPECT_EQ(dlg.m_strLog.substr(dlg.m_strLog.size() - third.size()), third);
        }
    });
}

// ---- pens that cannot be created ----------------------------------------------------------

TEST_F(EngineTest, APenThatCannotBeCreatedEndsTheTickWithoutLeaks) {
    TempCwd cwd("quorvel-pens");
    driver.setSamples({std::vector<float>(1000, 1.0f), std::nullopt});
    struct PenRow {
        const char* what;
        bool markerDue;
        int failures;  // the next creations that fail
    };
    const PenRow rows[] = {
        {"trace pen, free run", false, 1},
        {"trace pen, tripped", true, 1},
        {"both pens, tripped", true, 2},
    };
    runDialog(dlg, [&] {
        dlg.m_nTimerInterval = 3600 * 1000;
        dlg.OnBnClickedInitialize();
        for (const PenRow& r : rows) {
            SCOPED_TRACE(r.what);
            if (r.markerDue) {
                dlg.OnBnClickedInspect();
                dlg.SendMessage(AIOM_AIE_END);
            } else {
                dlg.OnBnClickedFreeRun();
            }
            const std::string log = dlg.m_strLog;
            CPen::FailNextCreations(r.failures);
            dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
            CPen::FailNextCreations(0);
            EXPECT_EQ(GdiObjectsAlive(), 0);
            EXPECT_EQ(dlg.m_strLog, log) << "nothing is reported";
            // The context was released: the next tick draws.
            dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
            EXPECT_EQ(GdiObjectsAlive(), 0);
            EXPECT_TRUE(displayTimerRunning(dlg));
        }
    });
}

}  // namespace
}  // namespace quorvel::test
