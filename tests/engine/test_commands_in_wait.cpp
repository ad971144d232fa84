// A command pressed while another one waits for its device (the window's messages go on during
// the wait) runs after it, whole, as if the driver's call had blocked: the driver sees each
// command's calls in one piece, in the order the commands were pressed, and the display timer
// goes on ticking during the wait.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/aio.h"
#include "platform/message_wait.h"
#include "platform/post_message.h"
#include "tests/engine/engine_fixture.h"
#ifndef _WIN32
#include "tests/support/platform_internals.h"
#endif
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// A device's answer that did not come: the wait for it was given up.
constexpr std::int32_t kNoAnswer = 13005;

// The recording driver, whose next call of one function waits for its device the way a board on a
// slow bus does: with the window's messages going on (waitWithMessages). Once a display-timer
// tick has read the board during the wait, `duringWait` runs, and then the device answers; a wait
// given up meanwhile fails the call with kNoAnswer.
class WaitingDriver final : public AioDriver {
public:
    RecordingDriver recorded;

    void waitInNext(AioFunction function, std::function<void()> duringWait) {
        waitIn_ = function;
        duringWait_ = std::move(duringWait);
    }
    int readsDuringWait() const { return readsDuringWait_; }

#define QUORVEL_WAITING_FORWARD(result, Name, method, params, args)      \
    result method params override {                                     \
        const result r = recorded.method args;                           \
        if (waitIn_ == AioFunction::Name && !waitForDevice()) return kNoAnswer; \
        return r;                                                        \
    }
    QUORVEL_AIO_FUNCTIONS(QUORVEL_WAITING_FORWARD)
#undef QUORVEL_WAITING_FORWARD

private:
    // True when the device answered, false when the wait was given up.
    bool waitForDevice() {
        waitIn_.reset();
        const int readsBefore = reads();
        bool pressed = false;
        const bool answered = waitWithMessages(
            [&](std::chrono::milliseconds slice) {
                if (!pressed) {
                    if (reads() > readsBefore) {
                        pressed = true;
                        duringWait_();
                    }
                    return false;
                }
                // It answers within the next slice of waiting, not at the last look of a wait
                // that gives up.
                return slice > 0ms;
            },
            10s);
        readsDuringWait_ = reads() - readsBefore;
        return answered;
    }
    int reads() const { return recorded.callCount("AioGetAiSamplingDataEx"); }

    std::optional<AioFunction> waitIn_;
    std::function<void()> duringWait_;
    int readsDuringWait_ = 0;
};

// The calls of the commands, without the ticks' reads and the error texts.
Calls commandCalls(const RecordingDriver& driver) {
    Calls out;
    for (const std::string& call : driver.calls()) {
        if (call.rfind("AioGetAiSamplingDataEx", 0) != 0 && call.rfind("AioGetErrorString", 0) != 0)
            out.push_back(call);
    }
    return out;
}

const Calls kInitialize{"AioInit(AIO000)",
                        "AioResetProcess(1)",
                        "AioResetDevice(1)",
                        "AioSetAiRange(1,0,0)",
                        "AioSetAiChannels(1,1)",
                        "AioSetAiChannelSequence(1,0,0)",
                        "AioSetAiMemoryType(1,1)",
                        "AioSetAiSamplingClock(1,100)"};

enum class Settings { None, Ok, Cancel };

struct PressRow {
    const char* description;
    // What is pressed during 初期化処理's wait for its device, in this order: buttons, and the
    // system's request to end (posted as the window would get it) for 0.
    std::vector<int> presses;
    Settings settings;  // how the settings dialog, if it opens, is closed
    // Every call from 初期化処理's on, {window} standing for the window's handle.
    Calls calls;
    // The log the last command leaves (UTF-8); null for 初期化処理's error block: an exit
    // pressed during the wait gives the wait up, the program is to end.
    const char* log;
};

Calls then(Calls first, const Calls& next) {
    first.insert(first.end(), next.begin(), next.end());
    return first;
}

void PrintTo(const PressRow& row, std::ostream* os) { *os << row.description; }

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


class CommandsInAWait : public EngineTest, public testing::WithParamInterface<PressRow> {
protected:
    WaitingDriver waiting;
    ScopedAioDriver useWaiting{waiting};
};

TEST_P(CommandsInAWait, RunAfterTheWaitedCommandInTheOrderPressed) {
    const PressRow& row = GetParam();
    Calls expected;
    bool settingsOpened = false;
    Calls callsWhenSettingsOpened;
    runDialog(dlg, [&] {
        for (std::string call : row.calls) {
            if (const auto at = call.find("{window}"); at != std::string::npos)
                call.replace(at, 8, hwndText());
            expected.push_back(call);
        }
        // Free run first, so that the display timer ticks during the wait.
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedFreeRun();
        waiting.recorded.clearCalls();
        std::unique_ptr<ModalDriver> settings;
        if (row.settings != Settings::None) {
            settings = std::make_unique<ModalDriver>([&](auto* modal) {
                settingsOpened = true;
                callsWhenSettingsOpened = commandCalls(waiting.recorded);
                CWnd* config = windowOf(modal);
                ASSERT_NE(config, nullptr);
                clickControl(*config, row.settings == Settings::Ok ? IDOK : IDCANCEL);
            });
        }
        waiting.waitInNext(AioFunction::Init, [&] {
            for (const int button : row.presses) {
                if (button != 0) {
                    clickControl(dlg, button);
                } else {
                    ::PostMessage(dlg.GetSafeHwnd(), kEndRequestMessage, 0, 0);
                }
            }
        });
        clickControl(dlg, IDC_INITIALIZE);
        EXPECT_GT(waiting.readsDuringWait(), 0) << "the window ticked during the wait";
        EXPECT_TRUE(waitUntil([&] {
            return commandCalls(waiting.recorded).size() >= expected.size() &&
                   (row.settings == Settings::None || settingsOpened);
        }));
    });
    EXPECT_EQ(commandCalls(waiting.recorded), expected);
    if (row.settings != Settings::None) {
        EXPECT_TRUE(settingsOpened);
        EXPECT_EQ(callsWhenSettingsOpened, kInitialize) << "the settings opened after the wait";
    }
    EXPECT_EQ(dlg.m_strLog, row.log ? cp(row.log) : errorBlock("AioInit", kNoAnswer));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandsInAWait,
    testing::Values(
        PressRow{"初期化処理 again", {IDC_INITIALIZE}, Settings::None, then(kInitialize, kInitialize),
                 "デバイス\"AIO000\"の初期化処理が正常終了しました。\r\n"},
        PressRow{"フリーラン", {IDC_FREE_RUN}, Settings::None,
                 then(kInitialize, {"AioStopAi(1)", "AioSetAiStopTrigger(1,4)",
                                    "AioSetAiEvent(1,{window},0)", "AioStartAi(1)"}),
                 "フリーランを開始します\r\n"},
        PressRow{"検査開始", {IDC_INSPECT}, Settings::None,
                 then(kInitialize,
                      {"AioOutputDoBit(1,0,0)", "AioStopAi(1)", "AioSetAiStopTrigger(1,5)",
                       "AioSetAiStopOutRangeEx(1,0,10,-10,1)", "AioSetAiStopDelayTimes(1,500)",
                       "AioSetAiEvent(1,{window},32)", "AioStartAi(1)"}),
                 "検査を開始します\r\n"},
        PressRow{"フリーラン, then 動作停止", {IDC_FREE_RUN, IDC_STOP}, Settings::None,
                 then(kInitialize, {"AioStopAi(1)", "AioSetAiStopTrigger(1,4)",
                                    "AioSetAiEvent(1,{window},0)", "AioStartAi(1)", "AioStopAi(1)"}),
                 "動作を停止します\r\n"},
        PressRow{"動作停止", {IDC_STOP}, Settings::None, then(kInitialize, {"AioStopAi(1)"}),
                 "動作を停止します\r\n"},
        PressRow{"リミット・アラーム設定, OK: the alarm output's idle level", {IDC_LIMIT_ALARM},
                 Settings::Ok, then(kInitialize, {"AioOutputDoBit(1,0,0)"}),
                 "リミット・アラーム設定が正常終了しました。\r\n"},
        PressRow{"リミット・アラーム設定, cancelled", {IDC_LIMIT_ALARM}, Settings::Cancel,
                 kInitialize, "リミット・アラーム設定が正常終了しました。\r\n"},
        // An exit does not wait out the device: the wait gives up, 初期化処理 ends with the
        // device's failure, and the exit follows at once.
        PressRow{"終了", {IDC_EXIT}, Settings::None, {"AioInit(AIO000)", "AioExit(1)"}, nullptr},
        PressRow{"the system's request to end", {0}, Settings::None,
                 {"AioInit(AIO000)", "AioExit(1)"}, nullptr},
        PressRow{"フリーラン, then 終了", {IDC_FREE_RUN, IDC_EXIT}, Settings::None,
                 {"AioInit(AIO000)", "AioStopAi(1)", "AioSetAiStopTrigger(1,4)",
                  "AioSetAiEvent(1,{window},0)", "AioStartAi(1)", "AioExit(1)"},
                 "フリーランを開始します\r\n"}));

}  // namespace
}  // namespace quorvel::test
