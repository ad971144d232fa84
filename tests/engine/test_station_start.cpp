// A station's own start: the settings it opens with (each read as the settings dialog reads its
// field, a bad one said in the log with its default kept), and the command it starts by itself
// once the window is up, with the buttons' own calls and lines, tried again while a step fails.
#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/station_start.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using std::chrono::milliseconds;

// Stands in for the environment. A name missing from the map gives nullopt, while a name set to ""
// gives an empty string, so the two cases can be told apart. The lambda owns the map, because it
// is used after this function has returned.
SettingLookup lookupOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// What the reading left: the value as text ("" when the default stays), and the problem line.
struct ReadRow {
    const char* description;
    const char* variable;
    const char* text;
    const char* value;    // as read, or "" for none
    const char* problem;  // the line's reason and default, or "" for none
};

// Turns whichever field belongs to the variable into text, so that one table can cover limits,
// integers, switches, names and commands. An unset field gives "", which is how a row says that
// the default stays.
std::string readValue(const StationStart& s, const std::string& variable) {
    // Takes an optional of any number type. std::to_string writes a float with six decimals, so
    // 2.5 is expected as "2.500000", while an integer such as 30 stays "30".
    const auto number = [](auto v) { return v ? std::to_string(*v) : std::string(); };
    if (variable == kDeviceVariable) return s.device.value_or("");
    if (variable == kUpperVariable) return number(s.upperLimit);
    if (variable == kLowerVariable) return number(s.lowerLimit);
    if (variable == kPreTriggerVariable) return number(s.preTrigger);
    // Two questions in one: the outer test asks whether the setting was read at all, the inner one
    // what it says. An alarm set to off must give "off" and not the "" of an unset one.
    if (variable == kAlarmVariable) return s.alarmOutput ? (*s.alarmOutput ? "on" : "off") : "";
    if (variable == kAlarmBitVariable) return number(s.alarmBit);
    if (variable == kAlarmEdgeVariable) return number(s.alarmEdge);
    if (variable == kStartVariable) {
        // Has no default label, so a compiler that checks switches over enums can point out a
        // command added later; such a value would fall through to the "?" below.
        switch (s.command) {
            case StartCommand::Inspect: return "inspect";
            case StartCommand::FreeRun: return "freerun";
            case StartCommand::None: return "";
        }
    }
    // No row expects this text, so a variable without a branch above fails its row instead of
    // passing as unset.
    return "?";
}

TEST(StationSettings, EachIsReadAsItsFieldAndABadOneKeepsTheDefaultWithALine) {
    // A row with neither value nor problem, such as an empty limit, means that the setting counts
    // as unset and is passed over silently. A row with a problem has no value, since a rejected
    // text leaves the default in place.
    const ReadRow rows[] = {
        {"a limit", kUpperVariable, "2.5", "2.500000", ""},
        {"a negative limit with blanks before it", kLowerVariable, "  -7.25", "-7.250000", ""},
        {"text after the number is ignored, as in the field", kUpperVariable, "12abc", "12.000000",
         ""},
        {"a comma ends the number, as in the field", kUpperVariable, "2,5", "2.000000", ""},
        {"rounded to single precision", kUpperVariable, "0.1", "0.100000", ""},
        {"a limit that is no number", kUpperVariable, "high", "",
         "数値ではありません。既定の 10 のままにします"},
        {"the lower limit's default", kLowerVariable, "V", "",
         "数値ではありません。既定の -10 のままにします"},
        {"empty is unset", kUpperVariable, "", "", ""},
        {"a share", kPreTriggerVariable, "30", "30", ""},
        {"the share's ends", kPreTriggerVariable, "100", "100", ""},
        {"the share's lower end", kPreTriggerVariable, "0", "0", ""},
        {"a share with its sign", kPreTriggerVariable, "50%", "50", ""},
        {"past the slider's end", kPreTriggerVariable, "101", "",
         "0 から 100 の整数ではありません。既定の 50 のままにします"},
        {"below the slider's start", kPreTriggerVariable, "-1", "",
         "0 から 100 の整数ではありません。既定の 50 のままにします"},
        {"a share that is no integer", kPreTriggerVariable, "half", "",
         "0 から 100 の整数ではありません。既定の 50 のままにします"},
        {"the alarm off", kAlarmVariable, "off", "off", ""},
        {"the alarm on, in capitals", kAlarmVariable, "ON", "on", ""},
        {"the alarm as a number", kAlarmVariable, "1", "",
         "on か off ではありません。既定の on のままにします"},
        {"a bit", kAlarmBitVariable, "3", "3", ""},
        {"a negative bit: the driver judges it", kAlarmBitVariable, "-1", "-1", ""},
        {"past 16 bits", kAlarmBitVariable, "40000", "",
         "-32768 から 32767 の整数ではありません。既定の 0 のままにします"},
        {"the falling edge", kAlarmEdgeVariable, "falling", "1", ""},
        {"the rising edge, capitalised", kAlarmEdgeVariable, "Rising", "0", ""},
        {"an edge by another name", kAlarmEdgeVariable, "up", "",
         "rising か falling ではありません。既定の rising のままにします"},
        {"a device name, in CP932", kDeviceVariable, "ライン3", "\x83\x89\x83\x43\x83\x93" "3",
         ""},
        {"inspect", kStartVariable, "inspect", "inspect", ""},
        {"free run, in any case", kStartVariable, "FreeRun", "freerun", ""},
        {"an empty start is none", kStartVariable, "", "", ""},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(std::string(row.description) + ": " + row.variable + "=" + row.text);
        // Only one variable is set for each row, so a problem line found below can come from that
        // one alone.
        const StationStart s = stationStart(lookupOf({{row.variable, row.text}}));
        EXPECT_EQ(readValue(s, row.variable), row.value);
        if (*row.problem == '\0') {
            // The text after << is evaluated only when the check fails, that is when there is a
            // problem, so front() is not called on an empty list.
            EXPECT_TRUE(s.problems.empty()) << utf8FromCp932(s.problems.front());
        } else {
            // Needs to stop the test here, as the next check reads the first element.
            ASSERT_EQ(s.problems.size(), 1u);
            // The line is built up in the order it is logged: the variable's name, the rejected
            // text in quotes, then the reason with the default kept. The pieces are converted to
            // CP932 because the problem lines are held in that encoding.
            EXPECT_EQ(s.problems[0], cp("起動時の設定(") + row.variable +
                                         cp(")が正しくありません：\"") + cp(row.text) +
                                         cp("\"：") + cp(row.problem) + "\r\n");
        }
    }
}

TEST(StationSettings, UnsetNothingChangesAndABadStartCommandIsSaid) {
    const StationStart none = stationStart(lookupOf({}));
    // Tests whether the optionals hold anything, not what they hold: an alarmOutput that was
    // wrongly set to false would be caught as well.
    EXPECT_FALSE(none.device || none.upperLimit || none.lowerLimit || none.preTrigger ||
                 none.alarmOutput || none.alarmBit || none.alarmEdge);
    EXPECT_EQ(none.command, StartCommand::None);
    EXPECT_TRUE(none.problems.empty());

    // The command has no default value to fall back on, so its line has wording of its own and
    // says that nothing starts by itself.
    const StationStart bad = stationStart(lookupOf({{kStartVariable, "go"}}));
    EXPECT_EQ(bad.command, StartCommand::None);
    EXPECT_EQ(bad.problems, std::vector<std::string>{cp(
                                "自動開始の設定(QUORVEL_START)が正しくありません：\"go\"：inspect "
                                "か freerun です。自動では開始しません\r\n")});

    // Beyond the float range a limit becomes an infinity, as the field reads it.
    const StationStart huge = stationStart(lookupOf({{kUpperVariable, "1e40"}}));
    // 1e40 fits a double but lies past the largest float, about 3.4e38. The limit is still set and
    // does not fall back to the default.
    ASSERT_TRUE(huge.upperLimit);
    EXPECT_EQ(*huge.upperLimit, std::numeric_limits<float>::infinity());
}

// ---- the window opens with them, and starts by itself ---------------------------------------

class StationStartRun : public EngineTest {
protected:
    // The driver has its block before a test body runs, because a start command may begin reading
    // as soon as the window is up. At 1 V the samples stay inside the default limits.
    StationStartRun() {
        std::vector<float> block(1000, 1.0f);
        driver.setSamples({block, std::nullopt});
    }
    // Whatever a run writes under a relative name lands in a temporary directory.
    TempCwd cwd{"quorvel-station-start"};
};

TEST_F(StationStartRun, TheWindowOpensWithTheStationsSettingsAndTheirLinesInTheLog) {
    // Set before runDialog, since the window takes the settings over as it opens. Six of them are
    // valid; the share of 200 lies outside 0 to 100 and is the one that has to be reported.
    dlg.m_station.parts.start =
        stationStart(lookupOf({{kDeviceVariable, "AIO003"},
                               {kUpperVariable, "2.5"},
                               {kLowerVariable, "-1.25"},
                               {kPreTriggerVariable, "200"},
                               {kAlarmBitVariable, "3"},
                               {kAlarmEdgeVariable, "falling"},
                               {kAlarmVariable, "off"}}));
    runDialog(dlg, [&] {
        EXPECT_EQ(controlText(IDC_DEVICE_NAME), "AIO003");
        EXPECT_EQ(controlText(IDC_UPPER_LABEL), "2.500V");
        EXPECT_EQ(controlText(IDC_LOWER_LABEL), "-1.250V");
        // Compared as a whole, so the six valid settings must not have left a line.
        EXPECT_EQ(controlText(IDC_LOG),
                  cp("起動時の設定(QUORVEL_PRE_TRIGGER)が正しくありません：\"200\"：0 から 100 "
                     "の整数ではありません。既定の 50 のままにします\r\n"));
        // The inspection arms with them: the bit and edge, the limits, the default share.
        dlg.OnBnClickedInitialize();
        // The indices below count from the inspection's first call, so the calls of the
        // initialization have to go.
        driver.clearCalls();
        dlg.OnBnClickedInspect();
        const std::vector<std::string> calls = driver.calls();
        // Index 4 is read below; a shorter list ends the body here.
        ASSERT_GE(calls.size(), 5u);
        // The second argument is the bit from the settings. The call is expected although the
        // alarm was set to off.
        EXPECT_EQ(calls[0], "AioOutputDoBit(1,3,1)");
        EXPECT_EQ(calls[3], "AioSetAiStopOutRangeEx(1,0,2.5,-1.25,1)");
        // The delay follows from the default share, not from the rejected 200: 50 % of 1000
        // samples before the trigger leaves 500 after it.
        EXPECT_EQ(calls[4], "AioSetAiStopDelayTimes(1,500)");
    });
    EXPECT_FALSE(dlg.m_bAlarmOutput);
    // The one call is the button's own. Settings without a start command must not initialize the
    // board when the window opens.
    EXPECT_EQ(driver.callCount("AioInit"), 1);
}

TEST_F(StationStartRun, TheStartCommandMakesTheButtonsCallsAndLinesOnceTheWindowIsUp) {
    struct Row {
        const char* description;
        StartCommand command;
        // The button that matches the command, held as a member pointer so that one body can
        // compare the automatic start with either press.
        void (CQuorvelDlg::*press)();
        bool timerRuns;
    };
    const Row rows[] = {
        {"inspect", StartCommand::Inspect, &CQuorvelDlg::OnBnClickedInspect, true},
        {"free run", StartCommand::FreeRun, &CQuorvelDlg::OnBnClickedFreeRun, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        // Each row gets a driver of its own, so no calls are carried over. It is declared before
        // the dialog and so outlives it, as does the scope that puts it in place.
        RecordingDriver started;
        ScopedAioDriver scope{started};
        CQuorvelDlg station;
        station.m_station.parts.start.command = row.command;
        runDialog(station, [&] {
            // The start happens after this body has begun, so the test waits for it. AioStartAi is
            // the inspection's last step, so the calls before it have been made by then.
            ASSERT_TRUE(waitUntil([&] { return started.callCount("AioStartAi") > 0; }));
            // The window was shown before the first call.
            EXPECT_TRUE(widgetOf(station.GetSafeHwnd())->isVisible());
            // Calls and log are copied now, because the presses below write over both.
            const std::vector<std::string> calls = started.calls();
            const std::string log = station.m_strLog.str();
            EXPECT_EQ(displayTimerRunning(station), row.timerRuns);
            // The start succeeded, so no further attempt may be pending.
            EXPECT_FALSE(timerRunning(station, quorvel::Station::kStartTimer));
            // The same as the presses.
            started.clearCalls();
            // The automatic start amounts to two presses, the initialization and then the command.
            station.OnBnClickedInitialize();
            (station.*row.press)();
            EXPECT_EQ(started.calls(), calls);
            // Equal, not doubled: the log of the second run starts afresh with the initialization.
            EXPECT_EQ(station.m_strLog.str(), log);
        });
    }
}

TEST_F(StationStartRun, AFailingStepIsTriedAgainAfterTheRearmWaitUntilTheBoardIsThere) {
    // Each step of the start fails once: 初期化処理's first call, and the inspection's last.
    for (const char* step : {"AioInit", "AioStartAi"}) {
        SCOPED_TRACE(step);
        RecordingDriver board;
        ScopedAioDriver scope{board};
        // The last argument limits the failure to one call; the next attempt finds the step
        // working.
        board.failCall(step, 10001, 1);
        CQuorvelDlg station;
        station.m_station.parts.start.command = StartCommand::Inspect;
        // A minute is far longer than the test takes, so the timer does not fire by itself and the
        // test decides when the wait ends.
        station.m_station.parts.rearm.wait = milliseconds(60000);
        runDialog(station, [&] {
            ASSERT_TRUE(waitUntil([&] { return board.callCount(step) > 0; }));
            // Compares only the tail, because other lines may stand before the error when the
            // later step fails. The log must be at least as long as the block; otherwise the
            // subtraction wraps around and substr throws.
            EXPECT_EQ(station.m_strLog.str().substr(station.m_strLog.size() -
                                                    errorBlock(step, 10001).size()),
                      errorBlock(step, 10001));
            // A retry is waiting, and the display does not run for a measurement that has not
            // started.
            EXPECT_TRUE(timerRunning(station, quorvel::Station::kStartTimer));
            EXPECT_FALSE(displayTimerRunning(station));
            // The wait's end: the board is there now.
            station.OnTimer(quorvel::Station::kStartTimer);
            // The whole log is this one line: the successful attempt has replaced the error of the
            // failed one.
            EXPECT_EQ(station.m_strLog.str(), cp("検査を開始します\r\n"));
            EXPECT_TRUE(displayTimerRunning(station));
            EXPECT_FALSE(timerRunning(station, quorvel::Station::kStartTimer));
            // Two in both rows. When AioInit fails it is simply called again; when only AioStartAi
            // fails, the retry still goes back to the initialization instead of resuming at the
            // failed step.
            EXPECT_EQ(board.callCount("AioInit"), 2);
        });
    }
}

TEST_F(StationStartRun, WithoutARearmAFailedStartStaysAsAPressLeavesIt) {
    // Without a count the call keeps failing, so a retry would fail as well and show up as a
    // second error block.
    driver.failCall("AioInit", 10001);
    dlg.m_station.parts.start.command = StartCommand::Inspect;
    runDialog(dlg, [&] {
        ASSERT_TRUE(waitUntil([&] { return driver.callCount("AioInit") > 0; }));
        EXPECT_EQ(dlg.m_strLog.str(), errorBlock("AioInit", 10001));
        // The re-arm's wait is left unset, and without one no retry is scheduled.
        EXPECT_FALSE(timerRunning(dlg, quorvel::Station::kStartTimer));
        // A failed initialization ends the attempt before the inspection is begun.
        EXPECT_EQ(driver.callCount("AioStartAi"), 0);
    });
}

TEST_F(StationStartRun, ACommandPressedWhileTheStartWaitsTakesTheStationOver) {
    struct Row {
        const char* description;
        void (CQuorvelDlg::*press)();
    };
    const Row rows[] = {
        {"初期化処理", &CQuorvelDlg::OnBnClickedInitialize},
        {"動作停止", &CQuorvelDlg::OnBnClickedStop},
        {"フリーラン", &CQuorvelDlg::OnBnClickedFreeRun},
        {"検査開始", &CQuorvelDlg::OnBnClickedInspect},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        RecordingDriver board;
        ScopedAioDriver scope{board};
        // Fails only the automatic attempt; the driver answers normally again when the button is
        // pressed.
        board.failCall("AioInit", 10001, 1);
        CQuorvelDlg station;
        station.m_station.parts.start.command = StartCommand::Inspect;
        // Long enough that the start is certain to be still waiting when the press comes.
        station.m_station.parts.rearm.wait = milliseconds(60000);
        runDialog(station, [&] {
            ASSERT_TRUE(waitUntil([&] { return board.callCount("AioInit") > 0; }));
            // Without this the last check would prove nothing, as it would also pass if the timer
            // had never been set.
            ASSERT_TRUE(timerRunning(station, quorvel::Station::kStartTimer));
            (station.*row.press)();
            // A timer left running would later start an inspection on top of what the operator
            // chose, for instance after a stop.
            EXPECT_FALSE(timerRunning(station, quorvel::Station::kStartTimer));
        });
    }
}

}  // namespace
}  // namespace quorvel::test
