// The fault table: every driver function the program calls, failing at every step of every
// command and handler, from every state the command can be issued in, with the driver's error
// text available or not. Each row says what the failure leaves behind: where the error block
// stands in the log, which parts of the state change, which calls still run, whether the capture
// is written. The test checks exactly that and nothing else changed, and that the same action
// succeeds once the fault is gone (nothing stays stuck, no capture is lost).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <functional>
#include <map>
#include <optional>

#include "device/aio.h"
#include "engine/texts.h"
#include "platform/dc.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/platform_internals.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using Calls = std::vector<std::string>;

enum class Action { Initialize, FreeRun, Inspect, Stop, Exit, Tick, EndEvent, SettingsOk };
enum class Prior { Idle, FreeRun, Armed, Tripped, Stopped };

constexpr const char* kActionNames[] = {"initialize", "freerun", "inspect",  "stop",
                                        "exit",       "tick",    "endevent", "settingsok"};
constexpr const char* kPriorNames[] = {"idle", "freerun", "armed", "tripped", "stopped"};
const char* name(Action a) { return kActionNames[static_cast<int>(a)]; }
const char* name(Prior p) { return kPriorNames[static_cast<int>(p)]; }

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

// Where the error block stands in the log after the failure.
enum class Log {
    AfterPrior,          // appended to what the log held
    Alone,               // the command cleared the log first
    AfterLimitOver,      // after the limit-over line, which replaced the log
    BeforeSettingsDone,  // the log cleared, the block, then the settings' completion line
    Unchanged,           // the failure is not reported (and no error text is asked for)
};

// What a failure changes in the dialog's state; an empty field keeps its value from before.
struct Changes {
    std::optional<std::int16_t> mode{};
    std::optional<bool> stopped{};
    std::optional<bool> markerReady{};
    std::optional<bool> timerRunning{};
    std::optional<std::string EngineTexts::*> status{};
    std::optional<std::int16_t> deviceId{};
    std::optional<float> upper{};
    std::optional<std::string> upperLabel{};

    DialogState appliedTo(DialogState s) const {
        if (mode) s.mode = *mode;
        if (stopped) s.stopped = *stopped;
        if (markerReady) s.markerReady = *markerReady;
        if (timerRunning) s.timerRunning = *timerRunning;
        if (status) s.status = engineTexts().**status;
        if (deviceId) s.deviceId = *deviceId;
        if (upper) s.upper = *upper;
        if (upperLabel) s.upperLabel = *upperLabel;
        return s;
    }
};

constexpr std::int16_t kNewId = 7;  // the identifier AioInit hands out during a row
constexpr std::int16_t kFreeRun = CQuorvelDlg::kFreeRunMode;
constexpr std::int16_t kInspection = CQuorvelDlg::kInspectionMode;

// One driver call of one action failing. An action's rows stand in the order of its calls: with
// every call succeeding, the action makes exactly its rows' calls, in that order.
struct Step {
    Action action;
    AioFunction fails;
    Log log;
    Changes changes{};
    std::optional<AioFunction> goesOn{};  // the call the action still makes after the failure
    bool writesCapture = false;           // Quorvel.csv holds the block afterwards
};

using enum AioFunction;
// The changes the rows below name.
const Changes kOpened{.deviceId = kNewId};  // past the open: the identifier AioInit gave stays
const Changes kFreeRunSet{.mode = kFreeRun};
const Changes kInspectionSet{.mode = kInspection, .stopped = false, .markerReady = false};
const Changes kLimitOverShown{.status = &EngineTexts::limitOverStatus};
const Changes kCaptureArmed{.markerReady = true, .status = &EngineTexts::limitOverStatus};
const Changes kLimitsTaken{.upper = 5.0f, .upperLabel = "5.000V"};  // the typed upper limit

// The settings rows type the upper limit 5 and the alarm bit 3 and press OK.
const Step kSteps[] = {
    // Initialize clears the log first.
    {Action::Initialize, Init, Log::Alone},
    {Action::Initialize, ResetProcess, Log::Alone, kOpened},
    {Action::Initialize, ResetDevice, Log::Alone, kOpened},
    {Action::Initialize, SetAiRange, Log::Alone, kOpened},
    {Action::Initialize, SetAiChannels, Log::Alone, kOpened},
    {Action::Initialize, SetAiChannelSequence, Log::Alone, kOpened},
    {Action::Initialize, SetAiMemoryType, Log::Alone, kOpened},
    {Action::Initialize, SetAiSamplingClock, Log::Alone, kOpened},
    // Free run sets its mode before the first call; the flags and the timer stay as they were.
    {Action::FreeRun, StopAi, Log::AfterPrior, kFreeRunSet},
    {Action::FreeRun, SetAiStopTrigger, Log::AfterPrior, kFreeRunSet},
    {Action::FreeRun, SetAiEvent, Log::AfterPrior, kFreeRunSet},
    {Action::FreeRun, StartAi, Log::AfterPrior, kFreeRunSet},
    // Inspection sets its mode and clears the flags after the alarm bit's idle level; the timer
    // stays as it was.
    {Action::Inspect, OutputDoBit, Log::AfterPrior},
    {Action::Inspect, StopAi, Log::AfterPrior, kInspectionSet},
    {Action::Inspect, SetAiStopTrigger, Log::AfterPrior, kInspectionSet},
    {Action::Inspect, SetAiStopOutRangeEx, Log::AfterPrior, kInspectionSet},
    {Action::Inspect, SetAiStopDelayTimes, Log::AfterPrior, kInspectionSet},
    {Action::Inspect, SetAiEvent, Log::AfterPrior, kInspectionSet},
    {Action::Inspect, StartAi, Log::AfterPrior, kInspectionSet},
    // Stop ends the timer before its call; the stopped flag is set only after it succeeds.
    {Action::Stop, StopAi, Log::AfterPrior, {.timerRunning = false}},
    // Exit examines no result: silent, the timer ended, the window closing.
    {Action::Exit, Exit, Log::Unchanged, {.timerRunning = false}},
    // A failed read draws nothing and changes nothing.
    {Action::Tick, GetAiSamplingDataEx, Log::AfterPrior},
    // In an armed inspection with the alarm output on: the alarm bit, then the block. A failed
    // alarm output loses no capture; a failed read writes none.
    {Action::EndEvent, OutputDoBit, Log::AfterLimitOver, kCaptureArmed, GetAiSamplingDataEx, true},
    {Action::EndEvent, GetAiSamplingDataEx, Log::AfterLimitOver, kLimitOverShown},
    // The limits are taken before the alarm bit's call; the bit keeps its old value.
    {Action::SettingsOk, OutputDoBit, Log::BeforeSettingsDone, kLimitsTaken},
};

// The calls an action makes when every call succeeds: its rows' functions, in order.
Calls stepsOf(Action a) {
    Calls calls;
    for (const Step& s : kSteps) {
        if (s.action == a) calls.emplace_back(aioFunctionName(s.fails));
    }
    return calls;
}

struct Row {
    const Step* step;
    Prior prior;
    std::size_t index;    // of the failing call among the action's calls
    bool errorTextFails;  // AioGetErrorString fails as well: the block still has three lines
    Action action() const { return step->action; }
    std::string function() const { return std::string(aioFunctionName(step->fails)); }
    std::int32_t code() const {
        return 20000 + static_cast<std::int32_t>(action()) * 100 + static_cast<std::int32_t>(index);
    }
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << name(r.action()) << "/" << name(r.prior) << "/" << r.function()
              << (r.errorTextFails ? "/no-text" : "");
}

std::vector<Row> allRows() {
    std::vector<Row> rows;
    std::map<Action, std::size_t> index;  // the next call's position in each action
    for (const Step& s : kSteps) {
        const std::size_t i = index[s.action]++;
        for (Prior p : priorsOf(s.action)) {
            for (bool noText : {false, true}) {
                if (s.log == Log::Unchanged && noText) continue;  // no text is asked for
                rows.push_back({&s, p, i, noText});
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
                dlg.m_station.finishHandedWork();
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
                dlg.m_station.finishHandedWork();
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

    std::string expectedLog(const Row& r) const {
        const EngineTexts& t = engineTexts();
        switch (r.step->log) {
            case Log::AfterPrior:
                return kPriorLog + block(r);
            case Log::Alone:
                return block(r);
            case Log::AfterLimitOver:
                return t.limitOver + block(r);
            case Log::BeforeSettingsDone:
                return block(r) + t.settingsDone;
            case Log::Unchanged:
                return kPriorLog;
        }
        return {};
    }

    void expectCaptureOfOneBlock() const {
        std::string problem;
        const auto file = readCapture("Quorvel.csv", &problem);
        ASSERT_TRUE(file.has_value()) << problem;
        EXPECT_EQ(file->values.size(), 1000u);
        EXPECT_EQ(file->headerIndex, 500);
    }
};

TEST_P(FaultTable, FollowsTheFailureRules) {
    const Row& r = GetParam();
    const Step& step = *r.step;
    const Calls steps = stepsOf(r.action());
    const bool reported = step.log != Log::Unchanged;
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
        driver.setNextId(kNewId);
        driver.failCall(r.function(), r.code());
        if (r.errorTextFails) driver.failCall("AioGetErrorString", 1);

        perform(r.action());

        // The calls up to the failing one, its error text, and only what the row says goes on.
        Calls expectedCalls(steps.begin(), steps.begin() + static_cast<long>(r.index) + 1);
        if (reported) expectedCalls.push_back("AioGetErrorString");
        if (step.goesOn) expectedCalls.emplace_back(aioFunctionName(*step.goesOn));
        EXPECT_EQ(driver.callNames(), expectedCalls);

        EXPECT_EQ(dlg.m_strLog, expectedLog(r)) << utf8FromCp932(dlg.m_strLog);
        EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
        EXPECT_EQ(DialogState::of(dlg), step.changes.appliedTo(before));
        if (step.writesCapture) {
            expectCaptureOfOneBlock();
        } else {
            EXPECT_FALSE(std::filesystem::exists("Quorvel.csv"));
        }
        EXPECT_EQ(plot(), imageBefore) << "a failure draws nothing";
        EXPECT_EQ(GdiObjectsAlive(), pensBefore);
        if (reported) {
            // Whatever the handler left in the log is shown: the reporter refreshes.
            EXPECT_EQ(controlText(IDC_LOG), dlg.m_strLog);
        }
        EXPECT_EQ(boxes, 0) << "a driver failure opens no window";

        if (r.action() == Action::Exit) return;  // the window closes; nothing to retry
        // ---- the fault gone, the same action works ----
        driver.clearFailures();
        driver.clearCalls();
        perform(r.action());
        EXPECT_EQ(driver.callNames(), steps);
        if (r.action() == Action::EndEvent) {
            expectCaptureOfOneBlock();
            EXPECT_TRUE(dlg.m_bMarkerReady);
        }
        EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
    };

    if (r.action() == Action::Exit) {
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
                dlg.m_station.finishHandedWork();
            } else {
                dlg.OnBnClickedFreeRun();
            }
            const std::string log = dlg.m_strLog;
            FailNextPenCreations(r.failures);
            dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
            FailNextPenCreations(0);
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
