// The unattended watch: the re-arm after each capture (the button's own steps, cancelled by the
// commands that leave the watch), the title's count, the settings' texts, and the command run
// per limit-over (its figures, one at a time, its bounded queue, its failure lines).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "device/aio.h"
#include "engine/limit_over_command.h"
#include "engine/log_mailbox.h"
#include "engine/unattended.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using std::chrono::milliseconds;

// ---- settings -----------------------------------------------------------------------------

struct SecondsRow {
    const char* description;
    const char* text;
    // An empty optional, here and in the next field, means the text is refused.
    std::optional<long long> atLeastZero;  // parseSeconds(text, false), in ms
    std::optional<long long> aboveZero;    // parseSeconds(text, true)
};

TEST(UnattendedSettings, SecondsAreAWholeDecimalNumberInTheTimersRange) {
    // The upper bound is 2147483647 ms, the largest signed 32-bit number; one millisecond more is
    // refused, not clamped. 0.0004 s is 0.4 ms and rounds to 0, but where the result must be above
    // zero it is raised to 1, so that a positive text does not turn into zero.
    const SecondsRow rows[] = {
        {"whole seconds", "2", 2000, 2000},
        {"a decimal", "0.5", 500, 500},
        {"zero waits not at all, but is no time limit", "0", 0, std::nullopt},
        {"an exponent", "1e1", 10000, 10000},
        {"rounded to the millisecond", "0.0015", 2, 2},
        {"a positive time below a millisecond still waits one", "0.0004", 0, 1},
        {"the longest timer wait", "2147483.647", 2147483647, 2147483647},
        {"past the longest timer wait", "2147483.648", std::nullopt, std::nullopt},
        {"negative", "-1", std::nullopt, std::nullopt},
        {"negative zero is zero", "-0", 0, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"a unit after it", "2s", std::nullopt, std::nullopt},
        {"a space before it", " 2", std::nullopt, std::nullopt},
        {"a comma for the point", "0,5", std::nullopt, std::nullopt},
        {"not a number", "nan", std::nullopt, std::nullopt},
        {"infinite", "inf", std::nullopt, std::nullopt},
        {"a word", "soon", std::nullopt, std::nullopt},
    };
    for (const SecondsRow& row : rows) {
        SCOPED_TRACE(row.description);
        // Turns the duration into a plain number, so that it compares with the table and a failure
        // prints it readably.
        const auto asMs = [](std::optional<milliseconds> v) {
            return v ? std::optional<long long>(v->count()) : std::nullopt;
        };
        EXPECT_EQ(asMs(parseSeconds(row.text, false)), row.atLeastZero);
        EXPECT_EQ(asMs(parseSeconds(row.text, true)), row.aboveZero);
    }
}

TEST(UnattendedSettings, RearmIsOffUnsetOrEmptyAndABadTextIsKeptForItsLine) {
    // The cast gives both list elements the type const char*; a bare nullptr would leave the
    // loop's list without a common type.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_FALSE(rearmSetting(unset).wait);
        EXPECT_FALSE(rearmSetting(unset).bad) << "empty is the same as unset";
    }
    EXPECT_EQ(rearmSetting("0.5").wait, milliseconds(500));
    EXPECT_FALSE(rearmSetting("0.5").bad);
    // A refused text leaves the wait empty and is kept unchanged, so the log line can quote it. A
    // single space counts as such a text, not as unset.
    EXPECT_FALSE(rearmSetting("-1").wait);
    EXPECT_EQ(rearmSetting("-1").bad, "-1");
    EXPECT_EQ(rearmSetting(" ").bad, " ");
}

TEST(UnattendedSettings, CommandIsOffUnsetOrEmptyAndItsTimeLimitDefaultsTo30s) {
    // Without a command there are no settings at all, whatever the time limit says.
    EXPECT_FALSE(commandSettings(nullptr, "5"));
    EXPECT_FALSE(commandSettings("", nullptr));
    const auto plain = commandSettings("notify.sh", nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->command, "notify.sh");
    EXPECT_EQ(plain->timeout, milliseconds(30000));
    EXPECT_FALSE(plain->badTimeout);
    EXPECT_EQ(commandSettings("x", "1.5")->timeout, milliseconds(1500));
    // An empty time limit is a bad text here, unlike an empty command or re-arm setting, which
    // counts as unset. Zero is refused too, as a time limit has to be above zero. The command
    // itself stays in force with 30 s.
    for (const char* bad : {"0", "-3", "soon", ""}) {
        SCOPED_TRACE(bad);
        const auto s = commandSettings("x", bad);
        EXPECT_EQ(s->timeout, milliseconds(30000));
        EXPECT_EQ(s->badTimeout, bad);
    }
}

// ---- the command's figures ----------------------------------------------------------------

LimitOver sampleLimitOver() {
    LimitOver e;
    e.count = 12;
    e.time = std::chrono::system_clock::time_point(milliseconds(1766735101123));
    e.triggerIndex = 500;
    // The values are all 1.0 while the extremes below differ from that, so the test shows that the
    // minimum and maximum come from their own fields. The size, 998, is what the delivered figure
    // reports.
    e.values.assign(998, 1.0f);
    e.minV = -0.0004f;
    e.maxV = 10.2404f;
    e.upperV = 10.0f;
    e.lowerV = -2.5f;
    e.preTrigger = 50;
    // Held in the program's own encoding, so that the expected UTF-8 text proves a conversion took
    // place.
    e.device = cp("ＡＩＯ０００");
    e.driver = "simulated";
    e.capture = "/station/Quorvel.csv";
    return e;
}

std::string valueOf(const ChildEnvironment& env, const std::string& name) {
    for (const auto& [n, v] : env) {
        if (n == name) return v;
    }
    // A missing variable yields a marker text and not an empty string, because empty is a valid
    // value, as for QUORVEL_ARCHIVED without an archive.
    return "<missing " + name + ">";
}

TEST(CommandFigures, EachVariableCarriesItsLimitOversFigure) {
    const LimitOver e = sampleLimitOver();
    const ChildEnvironment env = commandEnvironment(e);
    // Thirteen is the number of variables checked below, so a variable added to the environment
    // fails here until it gets a check of its own.
    EXPECT_EQ(env.size(), 13u);
    EXPECT_EQ(valueOf(env, "QUORVEL_CAPTURE"), "/station/Quorvel.csv");
    EXPECT_EQ(valueOf(env, "QUORVEL_ARCHIVED"), "");  // no archive
    // The expected text goes through the same local-time conversion, which keeps the test
    // independent of the machine's time zone.
    EXPECT_EQ(valueOf(env, "QUORVEL_TIME"), isoTime(localStamp(e.time)));
    EXPECT_EQ(valueOf(env, "QUORVEL_TRIGGER_INDEX"), "500");
    EXPECT_EQ(valueOf(env, "QUORVEL_DELIVERED"), "998");
    // Volts as the capture file writes them.
    EXPECT_EQ(valueOf(env, "QUORVEL_MIN_V"), "-0.000");
    EXPECT_EQ(valueOf(env, "QUORVEL_MAX_V"), "10.240");
    EXPECT_EQ(valueOf(env, "QUORVEL_UPPER_V"), "10.000");
    EXPECT_EQ(valueOf(env, "QUORVEL_LOWER_V"), "-2.500");
    EXPECT_EQ(valueOf(env, "QUORVEL_PRE_TRIGGER"), "50");
    // The device string as UTF-8 for the child, not the program's CP932 bytes.
    EXPECT_EQ(valueOf(env, "QUORVEL_DEVICE"), "ＡＩＯ０００");
    EXPECT_EQ(valueOf(env, "QUORVEL_DRIVER"), "simulated");
    EXPECT_EQ(valueOf(env, "QUORVEL_COUNT"), "12");

    LimitOver archived = e;
#ifdef _WIN32
    const std::string kept = "C:\\kept\\quorvel-20261226-074501.123.csv";  // absolute here
#else
    const std::string kept = "/kept/quorvel-20261226-074501.123.csv";
#endif
    archived.archived = kept;
    EXPECT_EQ(valueOf(commandEnvironment(archived), "QUORVEL_ARCHIVED"), kept);

    // An archive folder given relative to the working folder: absolute, like the capture's.
    archived.archived = std::filesystem::path("arch") / "quorvel-20261226-074501.123.csv";
    const std::filesystem::path full(valueOf(commandEnvironment(archived), "QUORVEL_ARCHIVED"));
    EXPECT_TRUE(full.is_absolute()) << full;
    EXPECT_EQ(full.filename(), "quorvel-20261226-074501.123.csv");
    EXPECT_EQ(full.parent_path().filename(), "arch");
    // Compares the folders on disk and not their spelling, so a symbolic link in the working
    // folder's path does no harm. Both paths must exist for this, which is why the check stops at
    // the parent of "arch", a folder the test does not create.
    EXPECT_TRUE(std::filesystem::equivalent(full.parent_path().parent_path(),
                                            std::filesystem::current_path()));
}

// ---- the runner -----------------------------------------------------------------------------

// A stand-in for the shell: records each run's count and how many ran at once, answers with the
// outcome a test set, and holds a run while the gate is closed.
class FakeShell {
public:
    CommandRunner runner() {
        // The returned function holds a pointer to this object, so the shell has to outlive the
        // command that uses it. The tests declare it first and put the command in an inner scope.
        return [this](const std::string& command, const ChildEnvironment& env, milliseconds timeout,
                      const std::function<bool()>& abandon) {
            // Raised before the lock is taken, so that a second run arriving while another holds
            // the mutex is counted as well; hence the atomic.
            const int running = ++m_running;
            std::unique_lock lock(m_mutex);
            m_mostAtOnce = std::max(m_mostAtOnce, running);
            // A run is recorded before it meets the gate, so a test can wait for its start and
            // look at its figures while it is still held.
            m_commands.push_back(command);
            m_counts.push_back(valueOf(env, "QUORVEL_COUNT"));
            m_environments.push_back(env);
            m_timeouts.push_back(timeout);
            m_changed.notify_all();
            bool abandoned = false;
            // The abandon question has no signal of its own, so it is asked again every 5 ms. The
            // wait releases the mutex, which lets the test open the gate and would let an
            // overlapping run in to be counted.
            while (!m_open) {
                if (abandon()) {
                    abandoned = true;
                    break;
                }
                m_changed.wait_for(lock, milliseconds(5));
            }
            const ChildOutcome outcome =
                abandoned ? ChildOutcome{ChildOutcome::Kind::Abandoned, 0, false} : m_outcome;
            // An abandoned run counts as finished too. The waiting test is woken before the caller
            // gets the outcome, so a run's log line may not be there yet when waitFinished
            // returns; the tests look for it after the command's scope has closed.
            ++m_finished;
            --m_running;
            m_changed.notify_all();
            return outcome;
        };
    }
    void setOutcome(ChildOutcome outcome) {
        std::lock_guard lock(m_mutex);
        m_outcome = outcome;
    }
    void setGate(bool open) {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }
    // Waits (a few seconds at most) until `n` runs have finished.
    bool waitFinished(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_finished >= n; });
    }
    bool waitStarted(std::size_t n) {
        std::unique_lock lock(m_mutex);
        // Counts the recorded runs, so it holds as soon as the n-th has entered the shell,
        // finished or not.
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_counts.size() >= n; });
    }
    std::vector<std::string> counts() {
        std::lock_guard lock(m_mutex);
        // Copied under the lock, since the worker may still be appending.
        return m_counts;
    }
    int mostAtOnce() {
        std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }
    std::vector<ChildEnvironment> environments() {
        std::lock_guard lock(m_mutex);
        return m_environments;
    }
    std::vector<milliseconds> timeouts() {
        std::lock_guard lock(m_mutex);
        return m_timeouts;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<int> m_running{0};
    int m_mostAtOnce = 0;
    // Open unless a test closes it, so by default a run ends at once with the set outcome.
    bool m_open = true;
    std::size_t m_finished = 0;
    ChildOutcome m_outcome;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_counts;
    std::vector<ChildEnvironment> m_environments;
    std::vector<milliseconds> m_timeouts;
};

LimitOver numbered(std::uint64_t count) {
    LimitOver e = sampleLimitOver();
    // The count is the one figure that differs, and it tells the runs apart in the recorded order.
    e.count = count;
    return e;
}

std::vector<std::string> lines(LogMailbox& mailbox) { return mailbox.take(); }

TEST(LimitOverCommandRuns, EachLimitOverRunsInTurnOneAtATime) {
    FakeShell shell;
    auto mailbox = std::make_shared<LogMailbox>();
    CommandSettings settings{"notify.sh", milliseconds(1500), std::nullopt};
    {
        LimitOverCommand command(settings, mailbox, shell.runner());
        // Closed before the first limit-over, so that the first run is held while the others pile
        // up. A second worker or an early start would then show as more than one run at once.
        shell.setGate(false);
        for (std::uint64_t n = 1; n <= 5; ++n) command.limitOver(numbered(n));
        ASSERT_TRUE(shell.waitStarted(1));
        shell.setGate(true);
        ASSERT_TRUE(shell.waitFinished(5));
    }
    EXPECT_EQ(shell.counts(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(shell.mostAtOnce(), 1);
    // The worker runs with the limit-over's own figures, the block's size among them.
    LimitOver fifth = numbered(5);
    // The whole environment is compared, so figures mixed up between two queued limit-overs would
    // be noticed, not just a wrong count.
    EXPECT_EQ(shell.environments().back(), commandEnvironment(fifth));
    EXPECT_EQ(shell.timeouts().front(), milliseconds(1500));
    EXPECT_TRUE(lines(*mailbox).empty());  // every run succeeded
}

struct OutcomeRow {
    const char* description;
    ChildOutcome outcome;
    const char* line;  // UTF-8; null: none
};

TEST(LimitOverCommandRuns, ARunThatDidNotSucceedAddsOneLogLine) {
    // The figures in the lines come from this setup: 1.5秒 from the 1500 ms limit and 7件目 from the
    // limit-over's count. Of the two rows that cannot start, the one with the flag set names its
    // number as an exit code, the other as an error number.
    const OutcomeRow rows[] = {
        {"succeeded", {ChildOutcome::Kind::Exited, 0, false}, nullptr},
        {"failed", {ChildOutcome::Kind::Exited, 3, false},
         "リミットオーバー時のコマンドに失敗しました：異常終了しました：notify.sh：終了コード 3（7件目）\r\n"},
        {"killed by a signal", {ChildOutcome::Kind::Signalled, 9, false},
         "リミットオーバー時のコマンドに失敗しました：異常終了しました：notify.sh：シグナル 9（7件目）\r\n"},
        {"ended at its time limit", {ChildOutcome::Kind::TimedOut, 0, false},
         "リミットオーバー時のコマンドに失敗しました：時間切れのため終了させました：notify.sh：制限時間 1.5秒（7件目）\r\n"},
        {"no shell", {ChildOutcome::Kind::CannotStart, 2, false},
         "リミットオーバー時のコマンドに失敗しました：起動できません：notify.sh：エラー番号 2（7件目）\r\n"},
        {"the shell found no such command", {ChildOutcome::Kind::CannotStart, 127, true},
         "リミットオーバー時のコマンドに失敗しました：起動できません：notify.sh：終了コード 127（7件目）\r\n"},
    };
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.description);
        FakeShell shell;
        shell.setOutcome(row.outcome);
        auto mailbox = std::make_shared<LogMailbox>();
        {
            LimitOverCommand command({"notify.sh", milliseconds(1500), std::nullopt}, mailbox,
                                     shell.runner());
            command.limitOver(numbered(7));
            ASSERT_TRUE(shell.waitFinished(1));
        }
        const std::vector<std::string> got = lines(*mailbox);
        if (row.line == nullptr) {
            EXPECT_TRUE(got.empty());
        } else {
            // The whole list is compared, so a second line for the same run would fail as well.
            EXPECT_EQ(got, std::vector<std::string>{cp(row.line)});
        }
    }
}

TEST(LimitOverCommandRuns, PastAHundredWaitingTheOldestWaitingIsDroppedWithALine) {
    FakeShell shell;
    auto mailbox = std::make_shared<LogMailbox>();
    {
        LimitOverCommand command({"notify.sh", milliseconds(1000), std::nullopt}, mailbox,
                                 shell.runner());
        shell.setGate(false);
        // Handed over alone and awaited, so that it has left the queue before the others arrive.
        // Still waiting, it would itself be the oldest and be dropped in place of 2.
        command.limitOver(numbered(1));
        ASSERT_TRUE(shell.waitStarted(1));  // 1 runs; 2 .. 101 wait, 102 pushes 2 out
        for (std::uint64_t n = 2; n <= 102; ++n) command.limitOver(numbered(n));
        // Read while the gate is still closed, so the drop has to be reported when it happens and
        // not once the queue moves on.
        EXPECT_EQ(lines(*mailbox),
                  std::vector<std::string>{cp("リミットオーバー時のコマンドに失敗しました：実行しません："
                                              "notify.sh：待ちが 100件を超えました（2件目）\r\n")});
        shell.setGate(true);
        // 102 handed over less the one dropped; waiting for 102 would run into the timeout.
        ASSERT_TRUE(shell.waitFinished(101));
    }
    const std::vector<std::string> counts = shell.counts();
    ASSERT_EQ(counts.size(), 101u);
    EXPECT_EQ(counts[0], "1");
    EXPECT_EQ(counts[1], "3");
    EXPECT_EQ(counts.back(), "102");
}

TEST(LimitOverCommandRuns, GoingAwayDoesNotWaitForARunningCommand) {
    FakeShell shell;
    auto mailbox = std::make_shared<LogMailbox>();
    const auto before = std::chrono::steady_clock::now();
    {
        LimitOverCommand command({"notify.sh", milliseconds(30000), std::nullopt}, mailbox,
                                 shell.runner());
        shell.setGate(false);  // the run never ends by itself
        command.limitOver(numbered(1));
        command.limitOver(numbered(2));
        ASSERT_TRUE(shell.waitStarted(1));
    }
    // The gate stays closed and the command's limit is 30 s, so staying under 5 s shows that the
    // run ended through the abandon question, not through its time limit. Neither the abandoned
    // run nor the one still waiting adds a log line.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(shell.counts(), std::vector<std::string>{"1"});  // the waiting one never ran
    EXPECT_TRUE(lines(*mailbox).empty());
}

TEST(LimitOverCommandRuns, ABadTimeLimitIsSaidOnceAndTheDefaultHolds) {
    FakeShell shell;
    auto mailbox = std::make_shared<LogMailbox>();
    // Made by the real parser, so the refused text arrives in the settings the way it does from
    // the environment.
    auto settings = commandSettings("notify.sh", "soon");
    {
        LimitOverCommand command(*settings, mailbox, shell.runner());
        command.limitOver(numbered(1));
        // The command still runs despite the bad limit; the complaint is about the setting alone,
        // and the successful run adds no line of its own.
        ASSERT_TRUE(shell.waitFinished(1));
    }
    EXPECT_EQ(shell.timeouts(), std::vector<milliseconds>{milliseconds(30000)});
    EXPECT_EQ(lines(*mailbox),
              std::vector<std::string>{
                  cp("コマンドの制限時間の設定(QUORVEL_ON_LIMIT_OVER_TIMEOUT)が正しくありません："
                     "\"soon\"。30秒とします\r\n")});
}

// ---- the re-arm in the dialog ---------------------------------------------------------------

class Rearm : public EngineTest {
protected:
    Rearm() {
        std::vector<float> block(1000, 1.0f);
        block[500] = 12.0f;
        driver.setSamples({block, std::nullopt});
    }
    // Initializes and starts an inspection with a re-arm after `wait` (none: off), then runs
    // `body`. The display timer is stopped: its ticks would read samples too.
    void watch(std::optional<milliseconds> wait, const std::function<void()>& body) {
        // Set straight in the dialog's parts, without going through the environment variable.
        dlg.m_station.parts.rearm.wait = wait;
        runDialog(dlg, [&] {
            dlg.OnBnClickedInitialize();
            dlg.OnBnClickedInspect();
            dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
            body();
        });
    }
    // The end message as the board delivers it, handled at once; then the worker finishes the
    // capture and its message reaches the window.
    void limitOver(const std::function<void()>& meanwhile = {}) {
        const std::uint64_t before = dlg.m_station.limitOverCount();  // the worker is idle here
        dlg.SendMessage(AIOM_AIE_END);
        // Runs between the end message and the worker's completion, the gap in which a command can
        // leave the watch before any re-arm wait exists.
        if (meanwhile) meanwhile();
        dlg.m_station.finishHandedWork();
        // A failed capture leaves the count as it was, and without a re-arm the title shows none,
        // so the wait for the shown count applies just when both conditions hold. A failing ASSERT
        // ends this helper only; the calling test goes on.
        if (dlg.m_station.parts.rearm.wait && dlg.m_station.limitOverCount() > before) {
            ASSERT_TRUE(waitUntil(
                [&] { return dlg.m_station.countShown() == dlg.m_station.limitOverCount(); }));
        }
    }
    // The re-arm timer's tick.
    void tick() { dlg.OnTimer(quorvel::Station::kRearmTimer); }
    bool waiting() const { return timerRunning(dlg, quorvel::Station::kRearmTimer); }
    std::string caption() const { return cp("DC電圧の異常検出（高速版）"); }

    TempCwd cwd{"quorvel-rearm"};
};

TEST_F(Rearm, AfterTheCaptureItWaitsThenStartsTheInspectionAsTheButtonDoes) {
    watch(milliseconds(60000), [&] {
        dlg.m_nAlarmEdge = 1;  // idle level 1, active 0
        driver.clearCalls();
        dlg.OnBnClickedInspect();  // what a press does
        // The driver calls of a real press are the reference: the timer's tick must later make the
        // same calls in the same order.
        const std::vector<std::string> pressed = driver.calls();
        // The press has started the display timer again, and its ticks would read samples in
        // between.
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        EXPECT_FALSE(waiting());

        limitOver();
        EXPECT_EQ(dlg.GetWindowText(), caption() + cp(" - 1 件"));
        EXPECT_TRUE(waiting());
        EXPECT_TRUE(dlg.m_bMarkerReady);  // the marker shows during the wait
        EXPECT_EQ(driver.outputs()[0], 0);  // the alarm is active
        // Drops the capture's calls, so that just those of the tick are compared.
        driver.clearCalls();
        tick();
        EXPECT_EQ(driver.calls(), pressed);
        EXPECT_FALSE(waiting());
        EXPECT_TRUE(displayTimerRunning(dlg));
        EXPECT_FALSE(dlg.m_bMarkerReady);
        EXPECT_EQ(driver.outputs()[0], 1);  // back to idle
        // A successful start leaves its own line as the whole log; the lines of the earlier starts
        // are gone.
        EXPECT_EQ(dlg.m_strLog, cp("検査を開始します\r\n"));
        EXPECT_EQ(controlText(IDC_STATUS), cp("リミット範囲内"));

        // A second round shows that the start made by the timer is a full inspection: its capture
        // counts on to 2 and waits again.
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        limitOver();
        EXPECT_EQ(dlg.GetWindowText(), caption() + cp(" - 2 件"));
        EXPECT_TRUE(waiting());
    });
}

TEST_F(Rearm, TheTimerWaitsTheSetTimeAndThenFiresOnce) {
    watch(milliseconds(20), [&] {
        limitOver();
        // Taken after the capture, so the one further start can come from the timer alone; nothing
        // here calls tick by hand.
        const int starts = driver.callCount("AioStartAi");
        ASSERT_TRUE(waitUntil([&] { return driver.callCount("AioStartAi") > starts; }));
        EXPECT_FALSE(waiting());
        EXPECT_EQ(driver.callCount("AioStartAi"), starts + 1);
    });
}

TEST_F(Rearm, LeavingTheWatchDuringTheWaitCancelsIt) {
    struct Row {
        const char* description;
        std::function<void(CQuorvelDlg&)> press;
    };
    const Row rows[] = {
        {"動作停止", [](CQuorvelDlg& d) { d.OnBnClickedStop(); }},
        {"フリーラン", [](CQuorvelDlg& d) { d.OnBnClickedFreeRun(); }},
        {"初期化処理", [](CQuorvelDlg& d) { d.OnBnClickedInitialize(); }},
    };
    // A minute is far longer than the test takes, so the timer does not fire by itself and a tick
    // happens where the test sends one.
    watch(milliseconds(60000), [&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.description);
            // The press of the previous row has left the watch, so each row needs a new inspection
            // and capture before there is a wait to cancel.
            dlg.OnBnClickedInspect();
            dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
            limitOver();
            ASSERT_TRUE(waiting());
            row.press(dlg);
            EXPECT_FALSE(waiting());
            // A tick already queued when the wait was cancelled starts nothing.
            const int starts = driver.callCount("AioStartAi");
            tick();
            EXPECT_EQ(driver.callCount("AioStartAi"), starts);
        }
        dlg.OnBnClickedInspect();
        limitOver();
        ASSERT_TRUE(waiting());
        dlg.OnBnClickedExit();
        EXPECT_FALSE(waiting());
    });
}

TEST_F(Rearm, LeavingTheWatchBeforeTheWorkerHasFinishedTheCaptureAlsoCancelsIt) {
    watch(milliseconds(60000), [&] {
        // At this moment there is no timer to kill. The stop has to be remembered, so that the
        // worker's message arriving later does not start the wait.
        limitOver([&] { dlg.OnBnClickedStop(); });
        EXPECT_EQ(dlg.GetWindowText(), caption() + cp(" - 1 件"));  // counted all the same
        EXPECT_FALSE(waiting());
    });
}

TEST_F(Rearm, APressDuringTheWaitStartsTheInspectionInItsPlace) {
    watch(milliseconds(60000), [&] {
        limitOver();
        // The press takes over from the pending wait; if the wait survived, its tick would start
        // the inspection a second time.
        dlg.OnBnClickedInspect();
        EXPECT_FALSE(waiting());
        const int starts = driver.callCount("AioStartAi");
        tick();
        EXPECT_EQ(driver.callCount("AioStartAi"), starts);
    });
}

TEST_F(Rearm, AFailingStepShowsItsErrorBlockAndNothingTriesAgain) {
    // Every driver call of the inspection start, in its order.
    const char* const steps[] = {"AioOutputDoBit",         "AioStopAi",
                                 "AioSetAiStopTrigger",    "AioSetAiStopOutRangeEx",
                                 "AioSetAiStopDelayTimes", "AioSetAiEvent",
                                 "AioStartAi"};
    watch(milliseconds(60000), [&] {
        for (const char* step : steps) {
            SCOPED_TRACE(step);
            // The failed re-arm of the previous row left no running inspection, so a new one has
            // to bring the dialog back into the wait.
            dlg.OnBnClickedInspect();
            dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
            limitOver();
            ASSERT_TRUE(waiting());
            const std::string before = dlg.m_strLog;
            const int starts = driver.callCount("AioStartAi");
            // Set after the capture and counted from the calls made so far, so that the inspection
            // leading up to the wait still succeeds and the failure hits the tick.
            driver.failCallFrom(step, 10200, driver.callCount(step) + 1);  // the re-arm's call on
            tick();
            // Earlier text stays and exactly one error block follows it, so the sequence stops at
            // the failing step.
            EXPECT_EQ(dlg.m_strLog, before + errorBlock(step, 10200));
            EXPECT_EQ(controlText(IDC_LOG), dlg.m_strLog);
            EXPECT_FALSE(waiting());
            // The comparison adds 1 for AioStartAi itself, which is called and fails; a failure in
            // a step before it means it is not reached.
            EXPECT_EQ(driver.callCount("AioStartAi"), starts + (std::string(step) == "AioStartAi"));
            // Otherwise the failure would also hit the next row's inspection.
            driver.clearFailures();
        }
    });
}

TEST_F(Rearm, ACaptureThatFailedIsNoReasonToRearm) {
    watch(milliseconds(60000), [&] {
        // The read of the samples fails, so the capture is not counted and the title stays at 0,
        // which it shows because a re-arm wait is set.
        driver.failCall("AioGetAiSamplingDataEx", 10300);
        limitOver();
        EXPECT_FALSE(waiting());
        EXPECT_EQ(dlg.m_station.limitOverCount(), 0u);
        EXPECT_EQ(dlg.GetWindowText(), caption() + cp(" - 0 件"));
    });
}

TEST_F(Rearm, UnsetThereIsNoWaitAndNoCountInTheTitle) {
    watch(std::nullopt, [&] {
        limitOver();
        EXPECT_FALSE(waiting());
        EXPECT_EQ(dlg.GetWindowText(), caption());
    });
}

TEST_F(Rearm, ABadSettingIsSaidAtStartAndNothingRearms) {
    ::setenv(kRearmVariable, "-2", 1);
    // The variable is set just around the construction, so the dialog has to read it in its
    // constructor and other tests do not see it.
    CQuorvelDlg bad;
    ::unsetenv(kRearmVariable);
    runDialog(bad, [&] {
        EXPECT_EQ(bad.m_strLog,
                  cp("再検査の設定(QUORVEL_REARM)が正しくありません：\"-2\"。再検査はしません\r\n"));
        EXPECT_EQ(bad.GetDlgItem(IDC_LOG)->GetWindowText(), bad.m_strLog);
        bad.OnBnClickedInitialize();
        bad.OnBnClickedInspect();
        // Sent directly, as the fixture's helper works on its own dialog and not on this one. With
        // the setting refused, the title carries no count, just as when it is unset.
        bad.SendMessage(AIOM_AIE_END);
        EXPECT_FALSE(timerRunning(bad, quorvel::Station::kRearmTimer));
        EXPECT_EQ(bad.GetWindowText(), caption());
    });
}

}  // namespace
}  // namespace quorvel::test
