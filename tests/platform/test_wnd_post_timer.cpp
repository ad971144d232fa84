// Posted messages across threads, timers, and both going on under a modal dialog, under a
// message box and during a wait for work elsewhere.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/message_wait.h"
#include "platform/wnd.h"
#include "tests/support/gui_modal.h"

namespace {

using quorvel::test::ModalDriver;
using quorvel::test::waitUntil;

// Offset from WM_USER, so the number stays clear of the messages the system itself sends.
constexpr UINT WM_SAMPLE = WM_USER + 0x602;

// Records what reaches the window, in order of arrival, so that a test can compare sequences and
// not just counts. The vectors have no lock: they are filled while the test's own thread handles
// messages, and the other threads here only post to the window.
class Receiver : public CWnd {
public:
    std::vector<WPARAM> received;
    std::vector<UINT_PTR> ticks;
    // WM_SAMPLE has no entry in the message map, so it arrives here.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SAMPLE) received.push_back(wParam);
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
    void OnTimer(UINT_PTR id) { ticks.push_back(id); }
    int ticksOf(UINT_PTR id) const {
        return static_cast<int>(std::count(ticks.begin(), ticks.end(), id));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Receiver, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

const DialogTemplate kSmallDialog{
    300,
    "modal",
    100,
    40,
    "MS Shell Dlg",
    8,
    kCaption | kSysMenu,
    {{ControlKind::PushButton, IDOK, "OK", 10, 10, 40, 14, kTabStop}}};

// DoModal() blocks, so the driver's callback does the work inside the modal run: it starts a
// poster, waits for all 2000 messages and then ends the dialog. The checks on order follow after
// the run.
TEST(PostMessage, FromAnotherThreadWhileAModalDialogRunsArrivesInOrderAndComplete) {
    Receiver owner;
    ASSERT_TRUE(owner.CreateHiddenWindow());
    constexpr int kCount = 2000;
    CDialog dlg(kSmallDialog, &owner);
    bool ownerDisabledMeanwhile = false;
    ModalDriver driver([&](QWidget*) {
        ownerDisabledMeanwhile = !owner.IsWindowEnabled();
        const HWND target = owner.m_hWnd;
        std::atomic<int> refused{0};
        std::thread poster([&] {
            for (int i = 0; i < kCount; ++i) {
                if (!PostMessage(target, WM_SAMPLE, static_cast<WPARAM>(i), 0)) ++refused;
            }
        });
        // The wait comes before join(): it keeps this thread handling messages while the poster is
        // still sending.
        EXPECT_TRUE(waitUntil([&] { return owner.received.size() >= kCount; }));
        poster.join();
        EXPECT_EQ(refused.load(), 0);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(owner.IsWindowEnabled()) << "the owner is enabled again after the run";
    // An ASSERT, since the loop below indexes up to 1999 and would read past the end of a shorter
    // vector.
    ASSERT_EQ(owner.received.size(), static_cast<size_t>(kCount));
    // Each post carries its own index, so a lost, doubled or swapped message shows as the first
    // position i that does not hold i.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(owner.received[i], static_cast<WPARAM>(i));
}

TEST(PostMessage, ToADestroyedWindowFailsHarmlessly) {
    auto wnd = std::make_unique<Receiver>();
    ASSERT_TRUE(wnd->CreateHiddenWindow());
    const HWND h = wnd->m_hWnd;
    EXPECT_TRUE(PostMessage(h, WM_SAMPLE, 1, 0));
    wnd.reset();  // destroyed with a message still queued for it
    BOOL fromThread = TRUE;
    std::thread([&] { fromThread = PostMessage(h, WM_SAMPLE, 2, 0); }).join();
    EXPECT_FALSE(fromThread);
    EXPECT_FALSE(PostMessage(h, WM_SAMPLE, 3, 0));
    EXPECT_FALSE(PostMessage(kNoWindow, WM_SAMPLE, 4, 0));
    // The queued message finds no window and is dropped.
    Receiver other;
    ASSERT_TRUE(other.CreateHiddenWindow());
    ASSERT_TRUE(other.PostMessage(WM_SAMPLE, 5, 0));
    // Message 5 was queued after message 1, so with posts handled in order its arrival shows that
    // the queue has gone past the one for the destroyed window.
    EXPECT_TRUE(waitUntil([&] { return !other.received.empty(); }));
}

// The window is destroyed while another thread keeps posting to its handle. The rule under test is
// one-way: after the first refused post, no later post to that handle may succeed. Twenty rounds
// vary where in the stream the destruction falls.
TEST(PostMessage, RacingTheDestructionNeverDeliversAfterARefusal) {
    for (int round = 0; round < 20; ++round) {
        auto wnd = std::make_unique<Receiver>();
        ASSERT_TRUE(wnd->CreateHiddenWindow());
        const HWND h = wnd->m_hWnd;
        // Holds back the destruction until at least one post has been made, so that the thread's
        // start-up time does not decide the race.
        std::atomic<bool> started{false};
        std::atomic<bool> refusedThenAccepted{false};
        std::thread poster([&] {
            bool refused = false;
            for (int i = 0; i < 20000; ++i) {
                const BOOL ok = PostMessage(h, WM_SAMPLE, static_cast<WPARAM>(i), 0);
                started = true;
                if (!ok) refused = true;
                // refused is set only by a failed post, so finding it set together with ok means
                // that an earlier post was refused and this one accepted.
                if (refused && ok) refusedThenAccepted = true;
                // Goes on past the first refusal to the next multiple of 64, giving a revived
                // handle a chance to show: refused at i = 130, the loop posts on through 192 and
                // stops there.
                if (refused && i % 64 == 0) break;
            }
        });
        while (!started) std::this_thread::yield();
        wnd.reset();
        poster.join();
        EXPECT_FALSE(refusedThenAccepted.load()) << "a dead handle came back to life";
        QCoreApplication::processEvents();  // the posts that made it are dropped on delivery
    }
}

TEST(Timer, RestartReplacesKillIsHarmlessAndTicksCarryTheIdentifier) {
    Receiver wnd;
    EXPECT_EQ(wnd.SetTimer(1, 10, nullptr), 0u) << "no window, no timer";
    ASSERT_TRUE(wnd.CreateHiddenWindow());
    EXPECT_FALSE(wnd.KillTimer(1)) << "stopping a timer that never ran";
    // A period of one minute would need three minutes for three ticks, so the quick ticks awaited
    // below can come only from the 10 ms replacement.
    EXPECT_EQ(wnd.SetTimer(1, 60000, nullptr), 1u);
    EXPECT_EQ(wnd.SetTimer(1, 10, nullptr), 1u) << "same identifier: replaced by the new period";
    EXPECT_TRUE(waitUntil([&] { return wnd.ticksOf(1) >= 3; }));
    EXPECT_TRUE(wnd.KillTimer(1));
    EXPECT_FALSE(wnd.KillTimer(1));
    EXPECT_FALSE(wnd.KillTimer(99));
    const int afterKill = wnd.ticksOf(1);
    // Timer 2 serves as the clock: in the time of its five ticks a timer 1 still running at the
    // same period would have ticked too.
    EXPECT_EQ(wnd.SetTimer(2, 10, nullptr), 2u);
    EXPECT_TRUE(waitUntil([&] { return wnd.ticksOf(2) >= 5; }));
    EXPECT_EQ(wnd.ticksOf(1), afterKill) << "a stopped timer stays stopped";
}

TEST(Timer, DestroyingTheWindowStopsItsTimers) {
    Receiver watcher;
    ASSERT_TRUE(watcher.CreateHiddenWindow());
    auto wnd = std::make_unique<Receiver>();
    ASSERT_TRUE(wnd->CreateHiddenWindow());
    wnd->SetTimer(1, 10, nullptr);
    ASSERT_TRUE(waitUntil([&] { return wnd->ticksOf(1) >= 1; }));
    wnd->DestroyWindow();
    EXPECT_EQ(wnd->m_hWnd, kNoWindow);
    // DestroyWindow() ends the window but not the C++ object, so its tick list can still be read
    // and compared.
    const size_t ticks = wnd->ticks.size();
    watcher.SetTimer(7, 10, nullptr);
    EXPECT_TRUE(waitUntil([&] { return watcher.ticksOf(7) >= 5; }));
    EXPECT_EQ(wnd->ticks.size(), ticks);
}

TEST(Timer, TicksGoOnUnderAModalDialogOverTheOwner) {
    Receiver owner;
    ASSERT_TRUE(owner.CreateHiddenWindow());
    owner.SetTimer(1, 10, nullptr);
    CDialog dlg(kSmallDialog, &owner);
    ModalDriver driver([&](QWidget*) {
        const int before = owner.ticksOf(1);
        EXPECT_TRUE(waitUntil([&] { return owner.ticksOf(1) >= before + 5; }));
        quorvel::test::clickControl(dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST(Timer, TicksAndPostsGoOnUnderAMessageBox) {
    Receiver owner;
    ASSERT_TRUE(owner.CreateHiddenWindow());
    owner.SetTimer(1, 10, nullptr);
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        const int before = owner.ticksOf(1);
        // Posting only queues the message, so the thread can be joined at once although this
        // thread handles nothing meanwhile.
        std::thread([&] { PostMessage(owner.m_hWnd, WM_SAMPLE, 77, 0); }).join();
        EXPECT_TRUE(waitUntil([&] { return owner.ticksOf(1) >= before + 5; }));
        EXPECT_TRUE(waitUntil([&] { return !owner.received.empty(); }));
        quorvel::test::clickWidget(box->button(QMessageBox::Ok));
    });
    EXPECT_EQ(AfxMessageBox("Disk full while accessing /tmp/x.", MB_ICONSTOP), IDOK);
    EXPECT_EQ(owner.received, std::vector<WPARAM>{77});
}

// A handler that opens a modal run of its own: the window's other messages are handled inside.
class NestingOwner : public Receiver {
public:
    std::function<void()> onTimer3;
    // The tick is recorded first, so it counts even while the action below is still running its
    // modal dialog.
    void OnTimer(UINT_PTR id) {
        Receiver::OnTimer(id);
        if (id == 3 && onTimer3) {
            // The action opens a message loop in which OnTimer() is entered again, so it runs from
            // a local and not from the member.
            auto run = std::move(onTimer3);
            run();
        }
    }
    DECLARE_MESSAGE_MAP()
};
// Lists the timer entry again so that ticks reach this class's OnTimer(); Receiver's map leads to
// Receiver's own.
BEGIN_MESSAGE_MAP(NestingOwner, Receiver)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Timer, OtherTimersOfTheOwnerTickInsideAModalRunOpenedByOneOfItsHandlers) {
    NestingOwner owner;
    ASSERT_TRUE(owner.CreateHiddenWindow());
    CDialog dlg(kSmallDialog, &owner);
    bool ran = false;
    std::unique_ptr<ModalDriver> driver;
    owner.onTimer3 = [&] {
        // Stopped before the dialog opens, so timer 3 does not tick on inside the run its own
        // handler started.
        owner.KillTimer(3);
        driver = std::make_unique<ModalDriver>([&](QWidget*) {
            const int before = owner.ticksOf(1);
            EXPECT_TRUE(waitUntil([&] { return owner.ticksOf(1) >= before + 3; }));
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // Set only after DoModal() has returned, so the outer wait lasts until the nested run has
        // ended.
        ran = true;
    };
    owner.SetTimer(1, 10, nullptr);
    owner.SetTimer(3, 10, nullptr);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
    driver.reset();
}

}  // namespace

// ---- waiting for work elsewhere with the window alive ----

namespace waiting {

using namespace std::chrono_literals;

// Work on another thread, done when the window thread says so (from a handler that can only run
// during the wait) or never.
struct Work {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    void finish() {
        {
            const std::lock_guard guard(mutex);
            done = true;
        }
        changed.notify_all();
    }
    // The predicate covers both a spurious wake-up and a finish() that came before the wait: if
    // done is already set the result is true at once, and if the slice passes without it the
    // result is false.
    bool waitFor(std::chrono::milliseconds slice) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, slice, [&] { return done; });
    }
};

class Finisher : public CWnd {
public:
    Work* work = nullptr;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SAMPLE) work->finish();
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
};

}  // namespace waiting

TEST(WaitWithMessages, PostedMessagesAndTimersGoOnAndTheWaitEndsWithTheWorkOrItsLimit) {
    using namespace std::chrono_literals;
    waiting::Work work;
    waiting::Finisher window;
    window.work = &work;
    ASSERT_TRUE(window.CreateHiddenWindow());
    Receiver ticking;
    ASSERT_TRUE(ticking.CreateHiddenWindow());
    ASSERT_NE(ticking.SetTimer(5, 1, nullptr), 0u);
    // The work ends only through a message handled on this thread: it can end only if the wait
    // goes on with the messages.
    std::thread poster([&] { PostMessage(window.m_hWnd, WM_SAMPLE, 0, 0); });
    const bool ended = quorvel::waitWithMessages(
        [&](std::chrono::milliseconds s) { return work.waitFor(s); }, 10s);
    poster.join();
    EXPECT_TRUE(ended);

    const auto before = std::chrono::steady_clock::now();
    // This callback never reports success, so only the limit can end the wait, and it must not do
    // so early.
    EXPECT_FALSE(quorvel::waitWithMessages(
        [](std::chrono::milliseconds s) {
            std::this_thread::sleep_for(s);
            return false;
        },
        50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
    EXPECT_GT(ticking.ticksOf(5), 0) << "timers fired during the waits";
    ticking.KillTimer(5);
}

TEST(WaitWithMessages, GivesUpAtOnceWhenTheMainWindowIsEndedDuringTheWait) {
    using namespace std::chrono_literals;
    CWinApp made("wait");  // the binary's own application object if it has one, else this one
    CWinApp& app = *AfxGetApp();
    CWnd* const mainBefore = app.m_pMainWnd;
    CDialog dlg(kSmallDialog, nullptr);
    app.m_pMainWnd = &dlg;
    bool ended = true;
    std::chrono::steady_clock::duration waited{};
    ModalDriver driver([&](QWidget*) {
        // The exit command, handled while the wait runs: it ends the main dialog.
        QTimer::singleShot(20, [&] { dlg.EndDialog(IDCANCEL); });
        const auto begin = std::chrono::steady_clock::now();
        ended = quorvel::waitWithMessages(
            [](std::chrono::milliseconds s) {
                std::this_thread::sleep_for(s);
                return false;
            },
            30s);
        waited = std::chrono::steady_clock::now() - begin;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    app.m_pMainWnd = mainBefore;
    EXPECT_FALSE(ended);
    // Ten seconds lies well between the 20 ms after which the dialog is ended and the 30 s limit,
    // so a slow machine passes and a wait that ran to its limit fails.
    EXPECT_LT(waited, 10s) << "the wait went on after the main window had ended";
}
