// Dialogs from templates: dialog units, fonts, geometry and placement, every control kind, and the
// modal run's life cycle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include "platform/controls.h"
#include "platform/dc.h"
#include "platform/dialog.h"
#include "platform/text_codec.h"
#include "tests/support/gui_modal.h"
#include "tests/support/platform_internals.h"

namespace {

using quorvel::test::clickWidget;
using quorvel::test::controlWidget;
using quorvel::test::ModalDriver;

// One conversion: the pixel size of the font's base unit, a position and size in dialog units, and
// the pixel rectangle expected as left, top, right, bottom.
struct UnitsCase {
    DialogBaseUnits units;
    int x, y, cx, cy;
    CRect expected;
};
class DialogUnits : public testing::TestWithParam<UnitsCase> {};
TEST_P(DialogUnits, ConvertByTheStandardRule) {
    const auto& c = GetParam();
    // Horizontally a dialog unit is a quarter of the base width, vertically an eighth of the base
    // height. At 7 x 13, x = 18 gives 18 * 7 / 4 = 31.5, so 32, and y = 54 gives 54 * 13 / 8 =
    // 87.75, so 88.
    EXPECT_EQ(dialogUnitsToPixels(c.units, c.x, c.y, c.cx, c.cy), c.expected);
}
// Position and size are rounded separately and then added, so a control keeps its size wherever it
// stands. For x = 18, cx = 66 the right edge is 32 + 116 = 148, whereas converting the edge at 84
// units directly would give 147.
INSTANTIATE_TEST_SUITE_P(Table, DialogUnits,
                         testing::Values(
                             // The main window at 7 x 13: 287 x 292 units.
                             UnitsCase{{7, 13}, 0, 0, 287, 292, {0, 0, 502, 475}},
                             UnitsCase{{7, 13}, 18, 54, 66, 18, {32, 88, 32 + 116, 88 + 29}},
                             UnitsCase{{7, 13}, 102, 42, 126, 138, {179, 68, 179 + 221, 68 + 224}},
                             // Halves round away from zero, negative ones included.
                             UnitsCase{{7, 13}, 2, 4, 2, 4, {4, 7, 8, 14}},
                             UnitsCase{{7, 13}, -2, -4, -2, -4, {-4, -7, -8, -14}},
                             UnitsCase{{7, 13}, 1, 3, 1, 3, {2, 5, 4, 10}},
                             UnitsCase{{7, 13}, -1, -3, 1, 1, {-2, -5, 0, -3}},
                             UnitsCase{{6, 13}, 2, 0, 2, 0, {3, 0, 6, 0}},
                             UnitsCase{{6, 13}, -2, 0, 2, 0, {-3, 0, 0, 0}}));

// A point is 1/72 inch, so at 96 dpi 9 points are 9 * 96 / 72 = 12 pixels, and 8 points are 10.67,
// rounded to 11.
TEST(DialogFonts, PointSizesAreGivenInPixelsAt96Dpi) {
    EXPECT_EQ(quorvel::internal::pointsToPixels(9), 12);
    EXPECT_EQ(quorvel::internal::pointsToPixels(8), 11);
    EXPECT_EQ(quorvel::internal::dialogFont("MS UI Gothic", 9).pixelSize(), 12);
}

TEST(DialogFonts, WindowsDialogFontsResolveToTheJapaneseGothic) {
    for (const char* name : {"MS UI Gothic", "MS Shell Dlg", "No Such Font Anywhere"}) {
        // QFontInfo tells which font was really chosen, where QFont would just repeat the name
        // asked for. The test therefore needs that font installed on the machine it runs on.
        const QFontInfo info(quorvel::internal::dialogFont(name, 9));
        EXPECT_EQ(info.family(), "IPAPGothic") << name;
    }
    // The table of conversions above and the dialogs' geometry rest on these base units; another
    // fallback font would change the size of whole dialogs, not just the look of their text.
    const DialogBaseUnits units = dialogBaseUnits("MS UI Gothic", 9);
    EXPECT_EQ(units.cx, 7);
    EXPECT_EQ(units.cy, 13);
    const DialogBaseUnits fallback = dialogBaseUnits("No Such Font Anywhere", 9);
    EXPECT_EQ(fallback.cx, units.cx);
    EXPECT_EQ(fallback.cy, units.cy);
}

// The order of the entries matters: it sets the tab order and the radio groups. 1017 and 1018 form
// one group, and kGroup on 1019 starts the next. Entries with id -1 share that number, so they
// cannot be looked up by it.
const DialogTemplate kControls{
    129,
    "コントロール",
    286,
    238,
    "MS Shell Dlg",
    8,
    kCaption | kSysMenu | kModalFrame,
    {
        {ControlKind::PushButton, IDOK, "OK", 162, 210, 50, 14, kTabStop},
        {ControlKind::GroupBox, -1, "グループ", 18, 12, 246, 42, 0},
        {ControlKind::Trackbar, 1014, "", 90, 30, 90, 15, kTabStop | kNoTicks},
        {ControlKind::AutoCheckBox, 1015, "チェック", 36, 66, 75, 10, kTabStop},
        {ControlKind::Static, -1, "エッジ", 36, 90, 18, 8, kGroup},
        {ControlKind::AutoRadioButton, 1017, "立ち上がり", 102, 90, 50, 10, 0},
        {ControlKind::AutoRadioButton, 1018, "立ち下がり", 162, 90, 50, 10, 0},
        {ControlKind::AutoRadioButton, 1019, "別グループ", 102, 110, 50, 10, kGroup},
        {ControlKind::Static, 1008, "", 18, 130, 126, 60, kWhiteRect | kClientEdge},
        {ControlKind::Edit, 1007, "", 150, 130, 110, 60,
         kTabStop | kMultiLine | kVScroll | kBorder | kAutoHScroll},
        {ControlKind::Edit, 1002, "", 150, 196, 60, 12, kTabStop | kBorder | kAutoHScroll},
    }};

// A dialog over kControls that records the messages reaching it, so that a test can compare what
// was sent, in which order, and what the controls held at that moment.
class ControlsDlg : public CDialog {
public:
    explicit ControlsDlg(CWnd* parent = nullptr) : CDialog(kControls, parent) {}
    // One WM_HSCROLL as the handler got it. posSeenByHandler is read from the slider itself during
    // the call, which shows whether the slider had already moved when the message was sent.
    struct Scroll {
        UINT code, pos;
        CWnd* bar;
        int posSeenByHandler;
    };
    std::vector<Scroll> scrolls;
    std::vector<int> clicks;
    int paints = 0;
    void OnHScroll(UINT code, UINT pos, CWnd* bar) {
        // The position is read before the base class gets the message, so nothing done there can
        // influence the recorded value.
        auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(1014));
        scrolls.push_back({code, pos, bar, slider->GetPos()});
        CDialog::OnHScroll(code, pos, bar);
    }
    // Counts and then passes the paint on to the base class, so the dialog is still drawn as
    // usual.
    void OnPaint() {
        ++paints;
        CDialog::OnPaint();
    }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The low word of wParam is the control's id. The notification code in the high word is
        // not looked at, so any command message that gets here counts, and it is recorded before
        // the base class acts on it.
        if (message == WM_COMMAND) clicks.push_back(static_cast<int>(LOWORD(wParam)));
        return CDialog::DefWindowProc(message, wParam, lParam);
    }
    DECLARE_MESSAGE_MAP()
};
// Without these two entries the handlers above would not be called: they are plain members found
// through the table, unlike DefWindowProc, which is a virtual override.
BEGIN_MESSAGE_MAP(ControlsDlg, CDialog)
ON_WM_HSCROLL()
ON_WM_PAINT()
END_MESSAGE_MAP()

void runControls(ControlsDlg& dlg, const std::function<void(QWidget*)>& body) {
    // The driver must exist before DoModal, which does not return until the dialog ends. A failed
    // ASSERT inside body leaves just that inner lambda, so EndDialog still runs and the test fails
    // instead of hanging.
    ModalDriver driver([&](QWidget* modal) {
        body(modal);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST(DialogTemplate, BuildsAFixedWindowWithGeometryFromDialogUnits) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget* window) {
        // The expected pixels are computed from the measured font and not written as numbers, so
        // this test checks how the template is applied; the conversion itself has its own table
        // above.
        const DialogBaseUnits u = dialogBaseUnits("MS Shell Dlg", 8);
        const CRect client = dialogUnitsToPixels(u, 0, 0, 286, 238);
        // The template's size is that of the client area; the title bar and frame come on top of
        // it, which is why size() is compared here and frameGeometry() for the centring below.
        EXPECT_EQ(window->size(), QSize(client.Width(), client.Height()));
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8("コントロール"));
        EXPECT_EQ(dlg.GetWindowText(), J("コントロール"));
        for (const ControlTemplate& ct : kControls.controls) {
            // The group box and the label with id -1 have no number of their own to find them by.
            if (ct.id == -1) continue;
            const CRect px = dialogUnitsToPixels(u, ct.x, ct.y, ct.cx, ct.cy);
            // In the window's coordinates: a control inside a group box stands in its panel.
            const QWidget* w = controlWidget(dlg, ct.id);
            EXPECT_EQ(QRect(w->mapTo(window, QPoint(0, 0)), w->size()),
                      QRect(px.left, px.top, px.Width(), px.Height()))
                << ct.id;
        }
        // Centred in the work area.
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // Centres are whole pixels, so an odd difference between the two sizes can put them one
        // pixel apart.
        EXPECT_LE(std::abs(window->frameGeometry().center().x() - work.center().x()), 1);
        EXPECT_LE(std::abs(window->frameGeometry().center().y() - work.center().y()), 1);
        // OK comes first in the template's list and has kTabStop, so it gets the focus although it
        // stands near the bottom of the dialog.
        EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(IDOK)) << "the first tab stop";
    });
}

const DialogTemplate kOwner{102, "owner", 120, 60, "MS UI Gothic", 9, kCaption, {}};

TEST(DialogTemplate, AnOwnedDialogOpensCentredOverItsOwnerAndInsideTheWorkArea) {
    // A bare hidden window serves as the owner; its widget is then placed and shown directly,
    // which gives the test full control over where the owner stands.
    CWnd owner;
    ASSERT_TRUE(owner.CreateHiddenWindow());
    QWidget* ownerWidget = quorvel::test::widgetOf(owner.m_hWnd);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The first place is near the middle of the work area; the second is in its top left corner,
    // where a dialog larger than the 200 x 100 owner would stick out if it were simply centred.
    for (QPoint at : {work.center() - QPoint(100, 50), work.topLeft() + QPoint(5, 5)}) {
        ownerWidget->setGeometry(QRect(at, QSize(200, 100)));
        ownerWidget->show();
        ControlsDlg dlg(&owner);
        runControls(dlg, [&](QWidget* window) {
            const QRect g = window->frameGeometry();
            EXPECT_TRUE(work.contains(g)) << "inside the work area";
            const QPoint ownerCentre = ownerWidget->frameGeometry().center();
            // Works out where plain centring would put the frame. If that place lies inside the
            // work area the dialog must be there; if not, it must have been pushed in, and which
            // case applies depends on the screen the test runs on.
            QRect centred = g;
            centred.moveCenter(ownerCentre);
            if (work.contains(centred)) {
                EXPECT_LE(std::abs(g.center().x() - ownerCentre.x()), 1) << "centred over it";
                EXPECT_LE(std::abs(g.center().y() - ownerCentre.y()), 1) << "centred over it";
            } else {
                // A dialog pushed back in goes no further than needed, so it ends up touching the
                // left or the top edge.
                EXPECT_TRUE(g.left() == work.left() || g.top() == work.top()) << "pushed inside";
            }
        });
    }
}

TEST(DialogTemplate, AWindowTheOperatorMovedStaysWhereHeMovedIt) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget* window) {
        const QPoint movedTo =
            QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(7, 9);
        window->move(movedTo);
        // Lets the move's own events be handled first, so that the resize below arrives as a
        // separate, later event.
        QCoreApplication::processEvents();
        window->resize(window->size());  // a frame event more, as a window manager sends
        QCoreApplication::processEvents();
        // Centring belongs to the opening of the window. If later frame events centred it again,
        // the window would jump back from under the operator.
        EXPECT_EQ(window->frameGeometry().topLeft(), movedTo);
    });
}

// One placement: the size of the dialog's frame, the rectangle to centre it over, the work area it
// must stay in, and the expected top left corner of the frame.
struct PlacementCase {
    const char* description;
    QSize frame;
    QRect over;
    QRect work;
    QPoint origin;
};
class WindowPlacement : public testing::TestWithParam<PlacementCase> {};
TEST_P(WindowPlacement, CentresTheFrameAndKeepsItInTheWorkArea) {
    const PlacementCase& c = GetParam();
    // A pure calculation on rectangles, so screen layouts that the test machine does not have can
    // be checked without opening a window.
    EXPECT_EQ(quorvel::internal::centredFrameOrigin(c.frame, c.over, c.work), c.origin)
        << c.description;
}
const QRect kWork(0, 0, 1024, 648);  // a 768-pixel screen with a 120-pixel panel below
// The origin is the centre of the rectangle minus half the frame, each half cut to whole pixels:
// for 508 x 505 it is 512 - 254 = 258 and 324 - 252 = 72. The result is then held in the work
// area: over the owner at 700, x would be 850 - 217 = 633, but 1024 - 435 = 589 is the furthest
// right that fits. For a frame that is too large the left and top limits win, hence 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowPlacement,
    testing::Values(
        PlacementCase{"main window: the frame, caption included, centred in the work area",
                      {508, 505},
                      kWork,
                      kWork,
                      {258, 72}},
        PlacementCase{
            "odd sizes round each half towards zero", {507, 504}, kWork, kWork, {259, 72}},
        PlacementCase{"a panel above moves the centre down",
                      {508, 505},
                      QRect(0, 120, 1024, 648),
                      QRect(0, 120, 1024, 648),
                      {258, 192}},
        PlacementCase{
            "over the owner's frame", {435, 390}, QRect(258, 71, 508, 505), kWork, {295, 128}},
        PlacementCase{"an owner near the right and bottom edges: pushed back inside",
                      {435, 390},
                      QRect(700, 500, 300, 140),
                      kWork,
                      {589, 258}},
        PlacementCase{"an owner near the left and top edges",
                      {435, 390},
                      QRect(-40, -30, 200, 100),
                      kWork,
                      {0, 0}},
        PlacementCase{"larger than the work area: the caption stays visible",
                      {1100, 700},
                      kWork,
                      kWork,
                      {0, 0}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// One key pressed with the slider at 49 in a range of 0 to 100: where it ends up and which scroll
// code the dialog is told.
struct TrackbarKeyCase {
    int key;
    int position;  // from 49
    UINT code;
};
class TrackbarKeys : public testing::TestWithParam<TrackbarKeyCase> {};
TEST_P(TrackbarKeys, MoveAsTheWindowSystemsTrackbarAndNameTheirAction) {
    const TrackbarKeyCase& c = GetParam();
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget*) {
        auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(1014));
        // The range comes first, because a slider holds its position within its range. With 0 to
        // 100 a page is 20, so PageUp leads from 49 to 29 and PageDown to 69.
        slider->SetRange(0, 100);
        slider->SetPos(49);
        QWidget* widget = controlWidget(dlg, 1014);
        widget->setFocus();
        quorvel::test::pressKey(widget, c.key);
        EXPECT_EQ(slider->GetPos(), c.position);
        // One key press gives exactly one message. A second one, for instance to announce the end
        // of the scrolling, would fail here and would make a handler do its work twice.
        ASSERT_EQ(dlg.scrolls.size(), 1u);
        EXPECT_EQ(dlg.scrolls[0].code, c.code);
        // The position travels in the message and can be read from the slider as well; both must
        // agree, since a handler may use either.
        EXPECT_EQ(dlg.scrolls[0].pos, static_cast<UINT>(c.position));
        EXPECT_EQ(dlg.scrolls[0].posSeenByHandler, c.position);
    });
}
// Up and PageUp move towards the minimum, Down and PageDown towards the maximum; a page is a
// fifth of the range.
INSTANTIATE_TEST_SUITE_P(Table, TrackbarKeys,
                         testing::Values(TrackbarKeyCase{Qt::Key_Up, 48, SB_LINELEFT},
                                         TrackbarKeyCase{Qt::Key_Left, 48, SB_LINELEFT},
                                         TrackbarKeyCase{Qt::Key_Down, 50, SB_LINERIGHT},
                                         TrackbarKeyCase{Qt::Key_Right, 50, SB_LINERIGHT},
                                         TrackbarKeyCase{Qt::Key_PageUp, 29, SB_PAGELEFT},
                                         TrackbarKeyCase{Qt::Key_PageDown, 69, SB_PAGERIGHT},
                                         TrackbarKeyCase{Qt::Key_Home, 0, SB_LEFT},
                                         TrackbarKeyCase{Qt::Key_End, 100, SB_RIGHT}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DialogControls, TrackbarSendsEveryChangeAsHScrollNamingTheSlider) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget*) {
        auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(1014));
        auto* widget = static_cast<QSlider*>(controlWidget(dlg, 1014));
        EXPECT_EQ(widget->tickPosition(), QSlider::NoTicks);
        slider->SetRange(0, 100);
        slider->SetPos(50);
        EXPECT_EQ(slider->GetPos(), 50);
        EXPECT_EQ(slider->GetRangeMax(), 100);
        // A handler that calls SetPos itself would otherwise be called again by its own change.
        EXPECT_TRUE(dlg.scrolls.empty()) << "setting the position notifies nobody";

        widget->setFocus();
        quorvel::test::pressKey(widget, Qt::Key_Right);
        ASSERT_EQ(dlg.scrolls.size(), 1u);
        // The message carries the same object that GetDlgItem returns, so a handler serving
        // several sliders can tell them apart by comparing pointers.
        EXPECT_EQ(dlg.scrolls[0].bar, dlg.GetDlgItem(1014));
        EXPECT_EQ(dlg.scrolls[0].posSeenByHandler, 51) << "sent after the position moved";
        EXPECT_EQ(dlg.scrolls[0].code, SB_LINERIGHT);

        // Dragging: every intermediate position arrives as a thumb-track message.
        dlg.scrolls.clear();
        // While the slider counts as held down, its changes are a drag and get the thumb-track
        // code; the same change made by a key has a line or page code.
        widget->setSliderDown(true);
        for (int p : {45, 40, 30}) widget->setSliderPosition(p);
        widget->setSliderDown(false);
        // At least three, not exactly three: letting go of the slider may add a message after the
        // tracked positions, and the loop below looks at the first three alone.
        ASSERT_GE(dlg.scrolls.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(dlg.scrolls[i].code, SB_THUMBTRACK);
            EXPECT_EQ(dlg.scrolls[i].pos, (std::vector<UINT>{45, 40, 30})[i]);
            EXPECT_EQ(dlg.scrolls[i].posSeenByHandler, static_cast<int>(dlg.scrolls[i].pos));
        }
        EXPECT_EQ(slider->GetPos(), 30);
    });
}

TEST(DialogControls, CheckBoxAndRadioButtonsTakeClicksAnywhereInTheirRectangle) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget*) {
        auto* check = static_cast<CButton*>(dlg.GetDlgItem(1015));
        QWidget* checkWidget = controlWidget(dlg, 1015);
        // Two pixels from the right edge, beyond the end of a short label. Qt's own check box
        // takes clicks on its indicator and text, so this point shows that the whole rectangle of
        // the template counts.
        const QPoint farRight(checkWidget->width() - 2, checkWidget->height() / 2);
        clickWidget(checkWidget, farRight);
        EXPECT_EQ(check->GetCheck(), BST_CHECKED);
        clickWidget(checkWidget, farRight);
        EXPECT_EQ(check->GetCheck(), BST_UNCHECKED);
        // Compared before the radio buttons are touched, whose clicks would be added to the same
        // list.
        EXPECT_EQ(dlg.clicks, (std::vector<int>{1015, 1015})) << "each click is a BN_CLICKED";

        auto* rising = static_cast<CButton*>(dlg.GetDlgItem(1017));
        auto* falling = static_cast<CButton*>(dlg.GetDlgItem(1018));
        auto* other = static_cast<CButton*>(dlg.GetDlgItem(1019));
        // SetCheck puts a state on one button without clearing the others, so the two buttons of
        // one group can both be checked here. Exclusion within the group comes with a click or a
        // key.
        other->SetCheck(BST_CHECKED);
        rising->SetCheck(BST_CHECKED);
        falling->SetCheck(BST_CHECKED);
        EXPECT_EQ(rising->GetCheck(), BST_CHECKED) << "setting a state leaves the group alone";
        // Unchecked again so that the click below has something to change; otherwise its check
        // would pass even if the click were lost.
        falling->SetCheck(BST_UNCHECKED);

        QWidget* fallingWidget = controlWidget(dlg, 1018);
        clickWidget(fallingWidget, QPoint(fallingWidget->width() - 2, 2));
        EXPECT_EQ(falling->GetCheck(), BST_CHECKED);
        EXPECT_EQ(rising->GetCheck(), BST_UNCHECKED) << "one group from the group start on";
        EXPECT_EQ(other->GetCheck(), BST_CHECKED) << "the next group is another one";
        // A check box would toggle here. A radio button must not, or the group could be left with
        // nothing chosen.
        clickWidget(fallingWidget);
        EXPECT_EQ(falling->GetCheck(), BST_CHECKED) << "clicking a checked radio keeps it";
        clickWidget(controlWidget(dlg, 1017));
        EXPECT_EQ(rising->GetCheck(), BST_CHECKED);
        EXPECT_EQ(falling->GetCheck(), BST_UNCHECKED);
    });
}

TEST(DialogControls, ArrowKeysMoveAndCheckWithinTheRadioGroup) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget*) {
        auto* rising = static_cast<CButton*>(dlg.GetDlgItem(1017));
        auto* falling = static_cast<CButton*>(dlg.GetDlgItem(1018));
        auto* other = static_cast<CButton*>(dlg.GetDlgItem(1019));
        rising->SetCheck(BST_CHECKED);
        other->SetCheck(BST_CHECKED);
        // The arrow keys start from the button that has the focus, which is not necessarily the
        // checked one, so the focus is set explicitly.
        controlWidget(dlg, 1017)->setFocus();
        struct Step {
            int key;
            int focus;  // and the one checked in the group
        };
        // Round at both ends, never on to the next group's button or to another control.
        const Step steps[] = {{Qt::Key_Right, 1018},
                              {Qt::Key_Down, 1017},
                              {Qt::Key_Left, 1018},
                              {Qt::Key_Up, 1017},
                              {Qt::Key_Up, 1018}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.key);
            // Cleared per step, so that the comparison below sees the messages of this one key.
            dlg.clicks.clear();
            // The key goes to whichever widget has the focus now, as from a real keyboard, since
            // each step moves the focus on.
            quorvel::test::pressKey(QApplication::focusWidget(), s.key);
            EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(s.focus));
            EXPECT_EQ(rising->GetCheck(), s.focus == 1017 ? BST_CHECKED : BST_UNCHECKED);
            EXPECT_EQ(falling->GetCheck(), s.focus == 1018 ? BST_CHECKED : BST_UNCHECKED);
            // One message from the button that became checked, and none from the one that lost its
            // check.
            EXPECT_EQ(dlg.clicks, std::vector<int>{s.focus}) << "checked as by a click";
        }
        EXPECT_EQ(other->GetCheck(), BST_CHECKED) << "the next group is left alone";
    });
}

TEST(DialogControls, GroupBoxIsTransparentToClicks) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget*) {
        // The slider lies inside the group box and still takes the click.
        QWidget* slider = controlWidget(dlg, 1014);
        clickWidget(slider, QPoint(slider->width() - 3, slider->height() / 2));
        // A scroll message can come only from the slider, so its presence proves that the group
        // box drawn around it did not swallow the click.
        EXPECT_FALSE(dlg.scrolls.empty());
    });
}

TEST(DialogControls, PlotAreaIsAWhiteRectangleWithASunkenEdgeAndShowsItsDrawing) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget*) {
        CWnd* plot = dlg.GetDlgItem(1008);
        QWidget* widget = controlWidget(dlg, 1008);
        CRect client;
        plot->GetClientRect(&client);
        // Two pixels of edge on each of the two opposite sides make four pixels less in width and
        // in height, and client coordinates start at 0, 0 inside the edge.
        EXPECT_EQ(client, (CRect{0, 0, widget->width() - 4, widget->height() - 4}));

        QImage before = widget->grab().toImage();
        EXPECT_EQ(before.pixel(widget->width() / 2, widget->height() / 2), qRgb(255, 255, 255));
        // The window system's sunken edge: two lines on each side.
        const int w = widget->width();
        const int h = widget->height();
        // The outer line is tested first, then the inner one: dark at the top and left, light at
        // the bottom and right, which makes the area look sunken.
        EXPECT_EQ(before.pixel(w / 2, 0), qRgb(160, 160, 160));
        EXPECT_EQ(before.pixel(0, h / 2), qRgb(160, 160, 160));
        EXPECT_EQ(before.pixel(w / 2, 1), qRgb(105, 105, 105));
        EXPECT_EQ(before.pixel(1, h / 2), qRgb(105, 105, 105));
        EXPECT_EQ(before.pixel(w / 2, h - 1), qRgb(255, 255, 255));
        EXPECT_EQ(before.pixel(w - 1, h / 2), qRgb(255, 255, 255));
        EXPECT_EQ(before.pixel(w / 2, h - 2), qRgb(227, 227, 227));
        EXPECT_EQ(before.pixel(w - 2, h / 2), qRgb(227, 227, 227));

        CDC* dc = plot->GetDC();
        ASSERT_NE(dc, nullptr);
        // Right and bottom are exclusive, so client pixels 0 to 9 are filled. With the edge of 2
        // these are widget pixels 2 to 11: (11, 11) is green and (12, 12) is still white.
        dc->FillSolidRect(CRect{0, 0, 10, 10}, RGB(0, 128, 0));
        EXPECT_EQ(plot->ReleaseDC(dc), 1);
        QImage after = widget->grab().toImage();
        EXPECT_EQ(after.pixel(2, 2), qRgb(0, 128, 0)) << "client (0,0) sits inside the edge";
        EXPECT_EQ(after.pixel(11, 11), qRgb(0, 128, 0));
        EXPECT_EQ(after.pixel(12, 12), qRgb(255, 255, 255));
        // Drawing through the context must not touch the edge, even when it starts in the client
        // area's corner.
        EXPECT_EQ(after.pixel(0, 0), before.pixel(0, 0));
        // What the drawing left stays until the next drawing.
        widget->repaint();
        // The plot's painting has to bring back what was drawn earlier, because the program draws
        // when it has data and not whenever the widget is repainted.
        EXPECT_EQ(widget->grab().toImage().pixel(5, 5), qRgb(0, 128, 0));
    });
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    // Watches from outside, so the plot's own class needs no counter. Qt drops the filter by
    // itself when this object is destroyed.
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget; true would stop the painting that is being
        // counted.
        return false;
    }
};

// The window's own pixels, as its backing store holds them (what goes to the display).
QRgb storePixel(QWidget* window, QWidget* widget, QPoint at) {
    // The cast holds where the backing store paints into a QImage, as Qt's raster windows do. The
    // window must have been painted once, and one widget unit is taken as one pixel.
    auto* image = static_cast<QImage*>(window->backingStore()->paintDevice());
    return image->pixel(widget->mapTo(window, at));
}

// As on the window system, what a plot's context drew reaches the window's pixels when the
// context is released, without a repaint of the plot. Where another control lies over the plot,
// the repaint does it instead, and the control stays on top.
TEST(DialogControls, APlotsDrawingReachesTheWindowAtOnceUnlessAControlLiesOverIt) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget* window) {
        CWnd* plot = dlg.GetDlgItem(1008);
        QWidget* widget = controlWidget(dlg, 1008);
        // Handled before the counter is installed, so that the first paint is not counted as one
        // caused by the drawing.
        QApplication::processEvents();  // the first paint of the window
        PaintCount count(widget);
        const QRgb green = qRgb(0, 128, 0);
        const QPoint edge(2, 2);  // the client area's top-left corner in the widget

        CDC* dc = plot->GetDC();
        ASSERT_NE(dc, nullptr);
        dc->FillSolidRect(CRect{3, 4, 9, 7}, RGB(0, 128, 0));
        plot->ReleaseDC(dc);
        // The store is read directly after ReleaseDC with no event handled in between, so a
        // repaint that was merely queued could not have produced this pixel. Client (3, 4) is
        // widget (5, 6).
        EXPECT_EQ(storePixel(window, widget, edge + QPoint(3, 4)), green)
            << "in the window's pixels before any event ran";
        EXPECT_EQ(storePixel(window, widget, edge + QPoint(8, 6)), green);
        // (9, 7) is the first pixel past the filled rectangle, whose right and bottom are
        // exclusive: just the drawn part is copied.
        EXPECT_EQ(storePixel(window, widget, edge + QPoint(9, 7)), qRgb(255, 255, 255));
        QApplication::processEvents();
        // Events are run first, since a repaint that had been requested would not show up in the
        // count until then.
        EXPECT_EQ(count.paints, 0) << "the plot was not painted again";

        // The device field moved over the plot's top-left corner.
        QWidget* field = controlWidget(dlg, 1002);
        // pos() and setGeometry() both use the parent's coordinates, so this relies on the field
        // and the plot having the same parent.
        field->setGeometry(QRect(widget->pos() + QPoint(10, 10), field->size()));
        QApplication::processEvents();
        // Taken before the drawing, as the reference for the field's own look. (12, 12) lies two
        // pixels inside the field, whose corner is now at (10, 10) of the plot.
        const QRgb fieldPixel = storePixel(window, widget, QPoint(12, 12));
        // Moving the field may itself have repainted the plot, so counting starts afresh.
        count.paints = 0;
        dc = plot->GetDC();
        CRect client;
        plot->GetClientRect(&client);
        dc->FillSolidRect(client, RGB(0, 0, 255));
        plot->ReleaseDC(dc);
        QApplication::processEvents();
        EXPECT_GT(count.paints, 0) << "repainted, as the field lies over it";
        EXPECT_EQ(storePixel(window, widget, QPoint(12, 12)), fieldPixel) << "the field on top";
        // (5, 5) is left of and above the field, so the new blue must show there while the field
        // keeps its own pixels.
        EXPECT_EQ(storePixel(window, widget, QPoint(5, 5)), qRgb(0, 0, 255));
    });
}

// The window's pixels where the display keeps them (on X, the server's), over a widget's client
// area.
QImage onDisplay(QWidget* window, QWidget* widget) {
    // The area inside the edge, so that the picture has the same size and origin as the plot's
    // client area and can be compared pixel by pixel.
    const QRect client = widget->contentsRect();
    const QPoint at = widget->mapTo(window, client.topLeft());
    // Reads back from the screen, not from the program's own buffers. Both pictures are brought to
    // the same format, because QImage counts images of different formats as unequal.
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), client.width(), client.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What a plot's context put on the display is what the window shows again once another window
// has lain over it and gone: the display then asks for the uncovered part, which the toolkit
// sends from the window's backing store, so the store must hold every drawing that reached the
// display.
TEST(DialogControls, APlotsDrawingIsShownAgainAfterAnotherWindowCoveredIt) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget* window) {
        CWnd* plot = dlg.GetDlgItem(1008);
        QWidget* widget = controlWidget(dlg, 1008);
        // Until the window is exposed the display may hold nothing of it, and the grabs below
        // would compare against old or empty pixels.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->windowHandle()));
        const QRect client = widget->contentsRect();
        // The plot as its widget would paint it now, for comparison with what the display really
        // has.
        auto shown = [&] {
            return widget->grab(client).toImage().convertToFormat(QImage::Format_RGB32);
        };

        // A drawing after the window's first paint: only its band reaches the display.
        CDC* dc = plot->GetDC();
        ASSERT_NE(dc, nullptr);
        dc->FillSolidRect(CRect{5, 6, 40, 20}, RGB(0, 128, 0));
        CPen red(PS_SOLID, 1, RGB(255, 0, 0));
        // The pen is selected for the one line, and the previous pen goes back before the context
        // is released, as a selected pen must not outlive its use.
        CPen* old = dc->SelectObject(&red);
        dc->MoveTo(0, 30);
        dc->LineTo(client.width(), 35);
        dc->SelectObject(old);
        plot->ReleaseDC(dc);
        const QImage drawn = shown();
        // Makes sure that there is a drawing to look for; two blank pictures would be equal and
        // would prove nothing.
        ASSERT_EQ(drawn.pixel(10, 10), qRgb(0, 128, 0));
        // The display takes the pixels in its own time, so the comparison is repeated for up to
        // five seconds instead of being made once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return onDisplay(window, widget) == drawn; }, 5000))
            << "the drawing reached the display";

        {
            // The cover lives in this block: its destruction at the closing brace is what uncovers
            // the plot. It bypasses the window manager, which could otherwise move it or give it a
            // frame.
            QWidget cover(nullptr,
                          Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
            QPalette black = cover.palette();
            black.setColor(QPalette::Window, Qt::black);
            cover.setPalette(black);
            cover.setAutoFillBackground(true);
            // Eight pixels beyond the client area on all four sides, hence 16 more in width and
            // height, so no strip of the plot stays uncovered.
            cover.setGeometry(QRect(widget->mapToGlobal(client.topLeft()) - QPoint(8, 8),
                                    client.size() + QSize(16, 16)));
            cover.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(cover.windowHandle()));
            if (QGuiApplication::platformName() == "xcb") {
                // On X the covered part of the window is the cover's: the window's own pixels
                // there are gone until it is asked to show them again.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return onDisplay(window, widget).pixel(10, 10) == qRgb(0, 0, 0); }, 5000))
                    << "the other window lay over the plot";
            }
        }
        // Nothing is drawn after the cover has gone. If the drawing had gone to the display but
        // not into the backing store, the store's older content would come back here and the
        // pictures would stay different.
        EXPECT_TRUE(QTest::qWaitFor([&] { return onDisplay(window, widget) == drawn; }, 5000))
            << "the plot shown again as it was drawn";
        // The plot's own kept drawing must also be the same as before, not just the pixels on the
        // display.
        EXPECT_EQ(shown(), drawn);
    });
}

const DialogTemplate kLabels{
    130,
    "labels",
    200,
    60,
    "MS UI Gothic",
    9,
    kCaption | kSysMenu,
    {
        {ControlKind::Static, 1020, "", 10, 10, 30, 8, 0},
        {ControlKind::PushButton, IDOK, "OK", 140, 40, 50, 14, kTabStop},
    }};

// A label that goes back and forth between texts grows to each as it did the first time, and
// measures a text again in a font it now has.
TEST(DialogControls, ALabelFitsEachTextItShowsAgainAndAgain) {
    // The plain dialog class is enough here, since no messages need recording.
    CDialog dlg(kLabels);
    ModalDriver driver([&](QWidget*) {
        CWnd* label = dlg.GetDlgItem(1020);
        auto* widget = qobject_cast<QLabel*>(controlWidget(dlg, 1020));
        ASSERT_NE(widget, nullptr);
        const std::string wide = J("フリーランモード(上限値オーバー)");
        const std::string narrow = J("リミット");
        label->SetWindowText(wide);
        // The first box for each text is the reference. The template's 30 x 8 units do not matter
        // for it, because the label takes its size from the text.
        const QRect wideBox = widget->geometry();
        label->SetWindowText(narrow);
        const QRect narrowBox = widget->geometry();
        EXPECT_LT(narrowBox.width(), wideBox.width());
        // Returning to a text that was measured before must give the same box, not one that grows
        // with each change or keeps the wider text's size.
        for (int i = 0; i < 3; ++i) {
            label->SetWindowText(wide);
            EXPECT_EQ(widget->geometry(), wideBox);
            label->SetWindowText(narrow);
            EXPECT_EQ(widget->geometry(), narrowBox);
        }
        QFont larger = widget->font();
        larger.setPixelSize(widget->font().pixelSize() + 4);
        // The font is changed on the Qt widget directly, without a call through the dialog's
        // classes. A width remembered by text alone would then be out of date, and the check below
        // would catch it.
        widget->setFont(larger);
        label->SetWindowText(wide);
        EXPECT_EQ(widget->width(), QFontMetrics(larger).horizontalAdvance(widget->text()))
            << "measured in the font the label has now";
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST(DialogControls, EditsAreAsTheTemplateSays) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget*) {
        // The cast proves that the kMultiLine edit became the log view; the edit without that
        // style must be a QLineEdit, as tested further down.
        auto* log = dynamic_cast<quorvel::internal::LogView*>(controlWidget(dlg, 1007));
        ASSERT_NE(log, nullptr);
        EXPECT_FALSE(log->isReadOnly());
        EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // kAutoHScroll lets the text scroll sideways but asks for no bar; only kVScroll brings a
        // visible one.
        EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_NE(log->frameShape(), QFrame::NoFrame) << "the border";
        // Tab leaves the log for the next tab stop; it is never typed into it.
        log->setFocus();
        quorvel::test::pressKey(log, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), log);
        // Checked together with the focus: a Tab could leave the field and still have put a
        // character into it.
        EXPECT_EQ(dlg.GetDlgItem(1007)->GetWindowText(), "");
        auto* line = qobject_cast<QLineEdit*>(controlWidget(dlg, 1002));
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->hasFrame());
        EXPECT_FALSE(line->isReadOnly());
        // Texts cross as CP932; a character CP932 lacks becomes "?".
        quorvel::test::typeText(line, QString::fromUtf8("電圧€"));
        EXPECT_EQ(dlg.GetDlgItem(1002)->GetWindowText(), J("電圧") + "?");
    });
}

TEST(DialogWindow, PaintsThroughTheMessageTableAndMinimizes) {
    ControlsDlg dlg;
    runControls(dlg, [&](QWidget* window) {
        // The window has already been painted while opening, so the test compares with the count
        // so far and not with zero. It asks for more paints, not for an exact number.
        const int before = dlg.paints;
        window->repaint();
        EXPECT_GT(dlg.paints, before);
        EXPECT_FALSE(dlg.IsIconic());
        dlg.ShowWindow(SW_MINIMIZE);
        EXPECT_TRUE(dlg.IsIconic());
        dlg.ShowWindow(SW_RESTORE);
        EXPECT_FALSE(dlg.IsIconic());
    });
}

// Records what exists at the time of OnInitDialog. focusFirst is what OnInitDialog returns, and
// endAtOnce ends the dialog before it has been shown.
class InitDlg : public CDialog {
public:
    InitDlg(BOOL focusFirst, bool endAtOnce)
        : CDialog(kControls), m_focusFirst(focusFirst), m_end(endAtOnce) {}
    BOOL OnInitDialog() override {
        // The base class runs first, as in the program's dialogs; the handle and the control are
        // looked at after it.
        CDialog::OnInitDialog();
        // The handle is copied because m_hWnd is cleared when the window goes; the test later uses
        // the copy to show that the old handle is dead.
        handleSeen = m_hWnd;
        controlSeen = GetDlgItem(1002) != nullptr;
        if (m_end) EndDialog(77);
        if (!m_focusFirst) GetDlgItem(1002)->SetFocus();
        // TRUE asks the dialog to focus its first tab stop, which would be OK; FALSE says that the
        // focus has been set here and must stay on the edit 1002.
        return m_focusFirst;
    }
    HWND handleSeen = kNoWindow;
    bool controlSeen = false;

private:
    BOOL m_focusFirst;
    bool m_end;
};

TEST(DialogLifecycle, TheWindowLivesFromInitDialogUntilTheModalRunEnds) {
    InitDlg dlg(FALSE, false);
    int focused = 0;
    ModalDriver driver([&](QWidget*) {
        CWnd* f = CWnd::GetFocus();
        // Read while the dialog is open, since the focus is lost with the window. Zero stands for
        // no focused window, so the comparison fails cleanly instead of following a null pointer.
        focused = f ? f->GetDlgCtrlID() : 0;
        dlg.EndDialog(5);
    });
    EXPECT_EQ(dlg.DoModal(), 5);
    EXPECT_NE(dlg.handleSeen, kNoWindow);
    EXPECT_TRUE(dlg.controlSeen);
    EXPECT_EQ(focused, 1002) << "OnInitDialog returned FALSE and kept its own focus";
    // The C++ object outlives its window: after the run it has no handle and finds no controls, so
    // a caller must fetch values before the dialog closes.
    EXPECT_EQ(dlg.m_hWnd, kNoWindow);
    EXPECT_EQ(dlg.GetDlgItem(1002), nullptr);
    EXPECT_FALSE(PostMessage(dlg.handleSeen, WM_USER, 0, 0)) << "the handle is gone";

    // A second run makes a new window.
    ModalDriver again([&](QWidget*) { dlg.EndDialog(6); });
    // The result of this run is 6, so neither the earlier result 5 nor the ended state of the
    // first run is carried over.
    EXPECT_EQ(dlg.DoModal(), 6);
}

TEST(DialogLifecycle, EndDialogInsideInitDialogNeverShowsTheWindow) {
    InitDlg dlg(TRUE, true);
    // No driver is set up, so nothing else could end this run: if EndDialog were forgotten because
    // the modal loop had not started yet, DoModal would not return.
    EXPECT_EQ(dlg.DoModal(), 77);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A dialog that takes over the OK button: the first click is counted and keeps the dialog open,
// and the second is passed on to the standard handling, which closes it.
class OverridingOkDlg : public CDialog {
public:
    OverridingOkDlg() : CDialog(kControls) {}
    int mine = 0;
    void OnBnClickedOk() {
        ++mine;
        if (mine == 2) CDialog::OnOK();
    }
    DECLARE_MESSAGE_MAP()
};
// The derived table is searched before that of CDialog, so this entry gets the click although
// CDialog handles IDOK too.
BEGIN_MESSAGE_MAP(OverridingOkDlg, CDialog)
ON_BN_CLICKED(IDOK, &OverridingOkDlg::OnBnClickedOk)
END_MESSAGE_MAP()

TEST(DialogLifecycle, ADerivedTableEntryForOkWinsOverTheStandardOne) {
    OverridingOkDlg dlg;
    ModalDriver driver([&](QWidget*) {
        // Both clicks come in one driver call, so the dialog has to survive the first. If the
        // standard entry won, that click would close it and mine would stay 0.
        quorvel::test::clickControl(dlg, IDOK);
        quorvel::test::clickControl(dlg, IDOK);
    });
    // IDOK comes from CDialog::OnOK on the second click, which shows that a derived handler can
    // still reach the standard one by calling it.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.mine, 2);
}

}  // namespace
