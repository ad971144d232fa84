// The application object: name, registry key, common controls, icons, the help command, and
// the framework's message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/app.h"
#include "platform/dialog.h"
#include "platform/icon.h"
#include "platform/message_box.h"
#include "tests/support/gui_modal.h"
#include "tests/support/platform_internals.h"

namespace {

// The test binary's application object; like the program's, its table maps the help command.
class TestApp : public CWinApp {
    DECLARE_MESSAGE_MAP()
};
// The entry sends ID_HELP to the inherited CWinApp::OnHelp, the method the last help test calls
// directly.
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()
TestApp theTestApp;

// theTestApp is constructed during static initialisation, before any test runs. The last
// expectation builds a temporary second application: a name passed to the constructor is used in
// place of the executable's.
TEST(Application, IsTheOneGlobalObjectNamedAfterTheExecutable) {
    EXPECT_EQ(AfxGetApp(), &theTestApp);
    EXPECT_EQ(theTestApp.AppName(), "platform_tests");
    EXPECT_EQ(AfxGetAppName(), "platform_tests");
    EXPECT_EQ(CWinApp("Named").AppName(), "Named");
}

// The application object lives for the whole process, so the key set here stays set for the tests
// that run after this one.
TEST(Application, RegistryKeyIsKeptOnly) {
    CWinApp& app = *AfxGetApp();
    app.SetRegistryKey("Local AppWizard-Generated Applications");
    EXPECT_EQ(app.RegistryKey(), "Local AppWizard-Generated Applications");
}

// When present is false the test passes a null pointer, so size and classes play no part in that
// row.
struct CommonControlsCase {
    const char* description;
    bool present;
    DWORD size;
    DWORD classes;
    BOOL expected;
};
class CommonControls : public testing::TestWithParam<CommonControlsCase> {};
TEST_P(CommonControls, AcceptsOnlyAWellFormedRecord) {
    const auto& c = GetParam();
    const INITCOMMONCONTROLSEX record{c.size, c.classes};
    EXPECT_EQ(InitCommonControlsEx(c.present ? &record : nullptr), c.expected) << c.description;
}
// A size of 8 is the whole record, two DWORDs of four bytes. Each refused row departs from a valid
// one in a single point (the pointer, the size or the class bit), so a failure tells which check
// is broken.
INSTANTIATE_TEST_SUITE_P(
    Table, CommonControls,
    testing::Values(CommonControlsCase{"Windows 95 classes", true, 8, ICC_WIN95_CLASSES, TRUE},
                    CommonControlsCase{"one known class", true, 8, 0x4000, TRUE},
                    CommonControlsCase{"no record", false, 8, ICC_WIN95_CLASSES, FALSE},
                    CommonControlsCase{"size too large", true, 12, ICC_WIN95_CLASSES, FALSE},
                    CommonControlsCase{"size zero", true, 0, ICC_WIN95_CLASSES, FALSE},
                    CommonControlsCase{"unknown class bit", true, 8, 0x00010000, FALSE}));

TEST(Icons, LoadByNumberAndDrawAtSystemSize) {
    // Each character in the rows is looked up in the palette, whose last field marks it
    // transparent. The result is a 2 x 2 icon with red at the top left, blue at the bottom right
    // and two transparent pixels.
    RegisterIconResource(IconResource{
        4711,
        {{'.', RGB(0, 0, 0), true}, {'r', RGB(255, 0, 0), false}, {'b', RGB(0, 0, 255), false}},
        {"r.", ".b"}});
    const HICON icon = AfxGetApp()->LoadIcon(4711);
    ASSERT_NE(icon, kNoIcon);
    EXPECT_EQ(AfxGetApp()->LoadIcon(4712), kNoIcon);
    const QImage* image = quorvel::internal::iconImageAtSystemSize(icon);
    ASSERT_NE(image, nullptr);
    // Scaling from 2 to 32 turns each source pixel into a 16 x 16 block. The corners therefore
    // keep the source colours: (0,0) is red, (31,0) falls in a transparent block and (31,31) is
    // blue.
    EXPECT_EQ(image->size(), QSize(32, 32));
    EXPECT_EQ(image->pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(image->pixel(31, 0)), 0);
    EXPECT_EQ(image->pixel(31, 31), qRgb(0, 0, 255));
    EXPECT_EQ(quorvel::internal::iconImage(icon)->size(), QSize(2, 2));
    EXPECT_EQ(quorvel::internal::iconImage(kNoIcon), nullptr);

    CWnd wnd;
    ASSERT_TRUE(wnd.CreateHiddenWindow());
    // SetIcon returns the icon it replaces, and the TRUE and FALSE icons are held apart: the
    // second call still gets kNoIcon although the first has just set the other one.
    EXPECT_EQ(wnd.SetIcon(icon, TRUE), kNoIcon);
    EXPECT_EQ(wnd.SetIcon(icon, FALSE), kNoIcon);
    EXPECT_EQ(wnd.GetIcon(TRUE), icon);
    EXPECT_EQ(wnd.SetIcon(kNoIcon, TRUE), icon);
    // Only the TRUE icon was taken away above; the FALSE one is still set, so the widget must
    // still show an icon.
    EXPECT_FALSE(quorvel::test::widgetOf(wnd.m_hWnd)->windowIcon().isNull());
}

TEST(MessageBox, HandlerSeesTextCaptionAndTheDefaultIcon) {
    std::vector<quorvel::MessageBoxRecord> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r);
        return IDOK;
    });
    EXPECT_EQ(AfxMessageBox("plain"), IDOK);
    EXPECT_EQ(AfxMessageBox("stop", MB_ICONSTOP), IDOK);
    // An assertion rather than an expectation, because the lines below index both records.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "platform_tests");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION) << "a plain OK box gets the exclamation";
    EXPECT_EQ(boxes[1].type, MB_ICONSTOP);
}

// AfxMessageBox does not return until the box is closed, so the driver has to exist before the
// call. Its callback copies what it sees into locals for the checks afterwards, and its click on
// OK is what lets the call return.
TEST(MessageBox, RealBoxIsModalWithTheAppNameAndOneOkButton) {
    QString caption, text;
    int buttons = 0;
    quorvel::test::ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        buttons = static_cast<int>(box->buttons().size());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        quorvel::test::clickWidget(box->button(QMessageBox::Ok));
    });
    EXPECT_EQ(AfxMessageBox("Please enter a number.", MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(caption, "platform_tests");
    EXPECT_EQ(text, "Please enter a number.");
    EXPECT_EQ(buttons, 1);
}

// ---- help ----------------------------------------------------------------------------------

const DialogTemplate kHelpOuter{
    102,
    "outer",
    120,
    60,
    "MS UI Gothic",
    9,
    kCaption | kSysMenu,
    {{ControlKind::PushButton, 1000, "open", 10, 10, 50, 14, kTabStop},
     {ControlKind::Edit, 1002, "", 10, 30, 50, 14, kTabStop | kBorder}}};
// The template's number, 129, matters here: it differs from the outer dialog's 102, so the help
// context shows which dialog was asked about.
const DialogTemplate kHelpInner{129,
                                "inner",
                                100,
                                50,
                                "MS Shell Dlg",
                                8,
                                kCaption | kSysMenu,
                                {{ControlKind::Edit, 1012, "", 10, 10, 50, 14, kTabStop | kBorder},
                                 {ControlKind::PushButton, IDOK, "OK", 10, 30, 40, 14, kTabStop}}};

// Lets the test decide what the button does: a click on control 1000 runs onOpen, and nothing
// happens while onOpen is empty.
class HelpOuterDlg : public CDialog {
public:
    HelpOuterDlg() : CDialog(kHelpOuter) {}
    std::function<void()> onOpen;
    void OnOpen() {
        if (onOpen) onOpen();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(HelpOuterDlg, CDialog)
ON_BN_CLICKED(1000, &HelpOuterDlg::OnOpen)
END_MESSAGE_MAP()

TEST(Help, F1AsksTheEngineForTheAppsHelpFileAtTheFocusedDialogsContext) {
    std::vector<std::pair<std::string, DWORD>> asked;
    quorvel::setHelpEngine([&](const std::string& file, DWORD context) {
        asked.emplace_back(file, context);
        return true;
    });
    std::vector<std::string> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    HelpOuterDlg outer;
    // Runs inside the outer dialog's button handler, so the inner dialog is modal on top of the
    // outer one. Its driver is created before DoModal, which blocks until the callback ends the
    // dialog.
    outer.onOpen = [&] {
        CDialog inner(kHelpInner, &outer);
        quorvel::test::ModalDriver innerDriver([&](QWidget*) {
            quorvel::test::pressKey(quorvel::test::controlWidget(inner, 1012), Qt::Key_F1);
            inner.EndDialog(IDCANCEL);
        });
        inner.DoModal();
    };
    quorvel::test::ModalDriver driver([&](QWidget*) {
        QWidget* edit = quorvel::test::controlWidget(outer, 1002);
        edit->setFocus();
        quorvel::test::pressKey(edit, Qt::Key_F1);
        // Return on the button opens the inner dialog and comes back once that has closed; only
        // then is the outer one ended. F1 was pressed before this, so the outer dialog's request
        // is recorded first.
        quorvel::test::pressKey(quorvel::test::controlWidget(outer, 1000), Qt::Key_Return);
        outer.EndDialog(IDCANCEL);
    });
    outer.DoModal();
    // The context is 0x20000 plus the template number of the dialog with the focus: 0x20066 for
    // 102 and 0x20081 for 129. The file is the application's name with .HLP added.
    const std::vector<std::pair<std::string, DWORD>> expected = {
        {"platform_tests.HLP", 0x20000 + 102}, {"platform_tests.HLP", 0x20000 + 129}};
    EXPECT_EQ(asked, expected);
    // The engine returned true both times, so no failure message may appear.
    EXPECT_TRUE(boxes.empty());
}

// Covers both ways to fail: no engine set at all, and an engine that returns false. Each must give
// one box with the same text.
TEST(Help, WithoutAWorkingEngineShowsFailedToLaunchHelp) {
    std::vector<std::string> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    quorvel::setHelpEngine({});
    AfxGetApp()->OnHelp();
    quorvel::setHelpEngine([](const std::string&, DWORD) { return false; });
    AfxGetApp()->OnHelp();
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Failed to launch help.", "Failed to launch help."}));
}

}  // namespace
