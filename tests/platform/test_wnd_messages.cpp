// Message tables, default processing, the file-error catch at dispatch, and command routing to
// the application object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/wnd.h"

namespace {

// Lies in the range for private messages and appears in neither table, so it has to fall through
// to DefWindowProc.
constexpr UINT WM_PROBE = WM_USER + 10;

// The handlers and both DefWindowProc overrides append to this shared list, so it shows the order
// of calls as well as which ones ran. A test clears it after creating its window, to leave out
// anything recorded during creation.
std::vector<std::string> g_trace;

class BaseWnd : public CWnd {
public:
    void OnBnClickedA() { g_trace.push_back("Base::A"); }
    void OnBnClickedB() { g_trace.push_back("Base::B"); }
    void OnTimer(UINT_PTR id) {
        g_trace.push_back("Base::OnTimer " + std::to_string(id));
        // The framework's OnTimer passes the current message on to the virtual DefWindowProc. That
        // is why a timer trace has the derived and then the base DefWindowProc after the handler.
        CWnd::OnTimer(id);
    }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        g_trace.push_back("Base::DefWindowProc " + std::to_string(message));
        // The added 100 marks a result that came through this class: an unmapped command returns
        // 100, while a message answered further down the class tree does not carry the mark.
        return CWnd::DefWindowProc(message, wParam, lParam) + 100;
    }
    DECLARE_MESSAGE_MAP()
};

// The second argument names the class whose table is searched when this one has no matching row,
// which is how a lookup climbs from DerivedWnd to BaseWnd and on to CWnd.
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_BN_CLICKED(1000, &BaseWnd::OnBnClickedA)
ON_BN_CLICKED(1001, &BaseWnd::OnBnClickedB)
ON_WM_TIMER()
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
public:
    // This hides the base function and does not override it, as neither is virtual. The table row
    // for 1001 selects this one, because the derived table is searched first.
    void OnBnClickedB() { g_trace.push_back("Derived::B"); }
    void OnHScroll(UINT code, UINT pos, CWnd* bar) {
        g_trace.push_back("Derived::OnHScroll " + std::to_string(code) + " " + std::to_string(pos) +
                          (bar ? " bar" : " none"));
        CWnd::OnHScroll(code, pos, bar);
    }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        g_trace.push_back("Derived::DefWindowProc " + std::to_string(message));
        // Returns without calling the base, so the result stays 7 and the trace has no base entry.
        if (message == WM_PROBE) return 7;
        return BaseWnd::DefWindowProc(message, wParam, lParam);
    }
    DECLARE_MESSAGE_MAP()
};

// Command 1000 and the timer have no row here and are found in the BaseWnd table.
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
ON_BN_CLICKED(1001, &DerivedWnd::OnBnClickedB)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

struct RoutingCase {
    const char* description;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    // The complete list of expected calls in order; an extra or missing call fails the case.
    std::vector<std::string> trace;
};

class MessageRouting : public testing::TestWithParam<RoutingCase> {};

TEST_P(MessageRouting, FollowsTablesThenDefaultChain) {
    const RoutingCase& c = GetParam();
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateHiddenWindow());
    g_trace.clear();
    // The message enters by handle, as from the message loop, so the test covers finding the
    // object, searching the tables and the default chain together.
    EXPECT_EQ(DispatchMessageTo(wnd.m_hWnd, c.message, c.wParam, c.lParam), c.result);
    EXPECT_EQ(g_trace, c.trace);
}

const std::string kHScroll = std::to_string(WM_HSCROLL);
const std::string kTimer = std::to_string(WM_TIMER);
const std::string kProbe = std::to_string(WM_PROBE);
const std::string kCommand = std::to_string(WM_COMMAND);

// MAKEWPARAM puts the command id in the low word and the notification code in the high word;
// BN_CLICKED is 0, so code 5 for id 1000 matches no click row. For the scroll message the low word
// is the scroll code, SB_THUMBTRACK = 5, and the high word the position, 42; the zero lParam means
// no scroll bar, hence "5 42 none". The timer and scroll cases return 0 even though DefWindowProc
// gives 100, since those handlers return nothing.
INSTANTIATE_TEST_SUITE_P(
    Tables, MessageRouting,
    testing::Values(
        RoutingCase{"derived row wins over the base row of the same command",
                    WM_COMMAND,
                    MAKEWPARAM(1001, BN_CLICKED),
                    0,
                    0,
                    {"Derived::B"}},
        RoutingCase{"a command only the base maps reaches the base",
                    WM_COMMAND,
                    MAKEWPARAM(1000, BN_CLICKED),
                    0,
                    0,
                    {"Base::A"}},
        RoutingCase{"another notification code is not a click",
                    WM_COMMAND,
                    MAKEWPARAM(1000, 5),
                    0,
                    100,
                    {"Derived::DefWindowProc " + kCommand, "Base::DefWindowProc " + kCommand}},
        RoutingCase{"an unmapped command goes to DefWindowProc, most derived first",
                    WM_COMMAND,
                    MAKEWPARAM(4242, BN_CLICKED),
                    0,
                    100,
                    {"Derived::DefWindowProc " + kCommand, "Base::DefWindowProc " + kCommand}},
        RoutingCase{"the base's timer row; its Default() reaches the virtual DefWindowProc",
                    WM_TIMER,
                    3,
                    0,
                    0,
                    {"Base::OnTimer 3", "Derived::DefWindowProc " + kTimer,
                     "Base::DefWindowProc " + kTimer}},
        RoutingCase{"scroll row decodes code, position and the bar's handle",
                    WM_HSCROLL,
                    MAKEWPARAM(SB_THUMBTRACK, 42),
                    0,
                    0,
                    {"Derived::OnHScroll 5 42 none", "Derived::DefWindowProc " + kHScroll,
                     "Base::DefWindowProc " + kHScroll}},
        RoutingCase{"a message no table maps, answered by the derived DefWindowProc",
                    WM_PROBE,
                    0,
                    0,
                    7,
                    {"Derived::DefWindowProc " + kProbe}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(MessageRouting, SendMessageToTheHandleReachesTheWindowsOwnObject) {
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateHiddenWindow());
    BaseWnd alias;  // a second object on the same handle, as data exchange attaches one
    alias.Attach(wnd.m_hWnd);
    g_trace.clear();
    // Sending goes through the handle and not through alias's own table, which would have recorded
    // "Base::B".
    alias.SendMessage(WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
    EXPECT_EQ(g_trace, std::vector<std::string>{"Derived::B"});
    // Attaching the second object must not replace the first one as the handle's owner.
    EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
    // Gives up the handle before alias is destroyed, which happens before wnd is, so wnd is again
    // the one object tied to the window.
    alias.Detach();
}

TEST(RuntimeClass, IsKindOfWalksTheBases) {
    CWnd wnd;
    // The first check matches the object's own class and the second is reached through its base
    // link.
    EXPECT_TRUE(wnd.IsKindOf(&CWnd::classCWnd));
    EXPECT_TRUE(wnd.IsKindOf(&CCmdTarget::classCCmdTarget));
}

// ---- file errors escaping a handler -----------------------------------------------------------

class ThrowingWnd : public CWnd {
public:
    void OnTimer(UINT_PTR) {
        // Counted before the throw, so ticks shows how often the handler was entered, although it
        // never finishes normally.
        ++ticks;
        throw CFileException(CFileException::diskFull, 28, "/tmp/Quorvel.csv");
    }
    int ticks = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingWnd, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Dispatch, FileExceptionFromAHandlerShowsTheFrameworkBoxAndReturnsZero) {
    std::vector<quorvel::MessageBoxRecord> boxes;
    // Takes the place of the visible box: it records the request and answers OK, so the test does
    // not wait for a user.
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r);
        return IDOK;
    });
    ThrowingWnd wnd;
    ASSERT_TRUE(wnd.CreateHiddenWindow());
    EXPECT_EQ(DispatchMessageTo(wnd.m_hWnd, WM_TIMER, 1, 0), 0);
    ASSERT_EQ(boxes.size(), 1u);
    // Built from the same cause, error code and path as the thrown one, so the comparison follows
    // the wording of ErrorMessage instead of repeating it.
    const CFileException expected(CFileException::diskFull, 28, "/tmp/Quorvel.csv");
    EXPECT_EQ(boxes[0].text, expected.ErrorMessage());
    EXPECT_EQ(boxes[0].caption, AfxGetAppName());
    // The mask F0 keeps the icon bits of the box type and drops the button bits, which this test
    // does not fix.
    EXPECT_EQ(boxes[0].type & 0xF0u, MB_ICONSTOP);
    // The window lives on and takes the next message.
    EXPECT_EQ(DispatchMessageTo(wnd.m_hWnd, WM_TIMER, 1, 0), 0);
    // Two entries show that the first exception did not remove the window or stop later messages
    // from reaching it.
    EXPECT_EQ(wnd.ticks, 2);
}

TEST(Dispatch, DeadHandleIsIgnored) {
    HWND dead;
    {
        CWnd wnd;
        ASSERT_TRUE(wnd.CreateHiddenWindow());
        // The value has to be copied out here, because wnd and its m_hWnd are gone after the
        // closing brace.
        dead = wnd.m_hWnd;
    }
    // Destroying the object also ends its handle's link to it. Dispatching to such a handle, or to
    // kNoWindow, returns 0 and calls no object.
    EXPECT_EQ(CWnd::FromHandle(dead), nullptr);
    EXPECT_EQ(DispatchMessageTo(dead, WM_TIMER, 1, 0), 0);
    EXPECT_EQ(DispatchMessageTo(kNoWindow, WM_TIMER, 1, 0), 0);
}

// ---- commands that no window takes --------------------------------------------------------------

TEST(CommandRouting, ACommandNoWindowTakesReachesTheApplicationsTable) {
    std::vector<std::pair<std::string, DWORD>> asked;
    // Stands in for the help viewer and records what it was asked to open; returning true reports
    // success.
    quorvel::setHelpEngine([&](const std::string& file, DWORD context) {
        asked.emplace_back(file, context);
        return true;
    });
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateHiddenWindow());
    g_trace.clear();
    // Neither window table has a row for ID_HELP, so the command goes on to the application's
    // table. DefWindowProc would come after that, and does not run since the application takes the
    // command.
    DispatchMessageTo(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, AfxGetAppName() + ".HLP");
    EXPECT_TRUE(g_trace.empty()) << "the application took it; no DefWindowProc";
}

// ---- numbers -----------------------------------------------------------------------------------

struct MulDivCase {
    int number, numerator, denominator, expected;
};
class MulDivRounding : public testing::TestWithParam<MulDivCase> {};
// Exact halves move away from zero in both directions: 2*7/4 = 3.5 gives 4 and -2*7/4 = -3.5 gives
// -4. Other fractions go to the nearest integer: 3*7/4 = 5.25 gives 5 and 5*1/3 = 1.67 gives 2.
TEST_P(MulDivRounding, RoundsHalfAwayFromZero) {
    const auto& c = GetParam();
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << "*" << c.numerator << "/" << c.denominator;
}
// The sign may come from the denominator too: 2*7/-4 gives -4. The last two rows are the failure
// results: a zero denominator, and 2147483647*2, which does not fit in an int, both return -1.
INSTANTIATE_TEST_SUITE_P(
    Table, MulDivRounding,
    testing::Values(MulDivCase{2, 7, 4, 4}, MulDivCase{-2, 7, 4, -4}, MulDivCase{1, 7, 4, 2},
                    MulDivCase{-1, 7, 4, -2}, MulDivCase{3, 7, 4, 5}, MulDivCase{-3, 7, 4, -5},
                    MulDivCase{4, 13, 8, 7}, MulDivCase{-4, 13, 8, -7}, MulDivCase{3, 13, 8, 5},
                    MulDivCase{-3, 13, 8, -5}, MulDivCase{1, 13, 8, 2}, MulDivCase{5, 1, 3, 2},
                    MulDivCase{4, 1, 3, 1}, MulDivCase{2, 7, -4, -4}, MulDivCase{0, 7, 4, 0},
                    MulDivCase{1, 1, 0, -1}, MulDivCase{2147483647, 2, 1, -1}));

TEST(SystemMetrics, IconsAre32) {
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
}

}  // namespace
