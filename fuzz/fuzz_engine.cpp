// Fuzz target: the real main dialog driven by an arbitrary sequence of the six commands, timer
// ticks, clock moves that let the simulated board trip and post its end message, end messages out
// of turn, settings dialogs closed by OK or cancel with arbitrary field texts, injected driver
// failures and capture-file faults. The board runs on a manual clock; one QApplication
// (offscreen) is made once.
//
// Invariants, checked after every step (and at every end message):
//  - no crash, no sanitizer report;
//  - the log is empty or ends in a complete CR LF line, and every error block has three lines;
//  - a capture file written by an end message has its header and exactly the count of value
//    lines the read delivered, each the delivered value;
//  - no pen is alive after a tick (or any other step);
//  - mode, stopped flag, marker flag and display timer follow the commands' state table, given
//    which driver calls failed.
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/aio.h"
#include "device/aio_driver.h"
#include "device/fault_injection.h"
#include "device/simulated_board.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "platform/controls.h"
#include "platform/dc.h"
#include "platform/message_box.h"
#include "platform/number_format.h"
#include "tests/reliability/capture_check.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/platform_internals.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_application.h"
#include "ui/resource.h"

namespace {

namespace fs = std::filesystem;
using quorvel::AioFunction;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}
void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// Reads the fuzzer's bytes as a stream of small numbers; zeros once it runs dry.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string text(std::size_t maxLength) {
        std::size_t n = next();
        // A length byte of 255 asks for a long text, past the dialog's 399-byte read.
        if (n == 255) n = 300 + next() * 2;
        n = std::min(n, maxLength);
        std::string s;
        for (std::size_t i = 0; i < n && !empty(); ++i) s += static_cast<char>(next());
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The simulated board behind a seam that can make the next call of any function fail, and that
// remembers what each call returned.
class FaultSeam : public quorvel::AioDriver {
public:
    explicit FaultSeam(quorvel::AioDriver& inner) : m_inner(inner) {}

    struct Call {
        AioFunction function;
        std::int32_t result;
    };
    std::vector<Call> calls;  // since the last clear

    void failNext(AioFunction f, std::int32_t code) { m_pending[f] = code; }

#define QUORVEL_FAULT_SEAM(result, Name, method, params, args)              \
    result method params override {                                         \
        return run(AioFunction::Name, [&] { return m_inner.method args; }); \
    }
    QUORVEL_AIO_FUNCTIONS(QUORVEL_FAULT_SEAM)
#undef QUORVEL_FAULT_SEAM

private:
    // A faulted call does nothing else: a faulted error-text call leaves the buffer as it was.
    template <typename F>
    std::int32_t run(AioFunction f, F&& call) {
        std::int32_t r;
        const auto it = m_pending.find(f);
        if (it != m_pending.end()) {
            r = it->second;
            m_pending.erase(it);
        } else {
            r = call();
        }
        calls.push_back({f, r});
        return r;
    }

    quorvel::AioDriver& m_inner;
    std::map<AioFunction, std::int32_t> m_pending;
};

// The seam, and what each successful read delivered, checked against what was wanted.
class FaultyDriver final : public FaultSeam {
public:
    using FaultSeam::FaultSeam;

    std::vector<std::vector<float>> reads;  // each successful read's delivered values

    std::int32_t getAiSamplingDataEx(std::int16_t id, std::int32_t* n, float* data) override {
        const std::int32_t wanted = *n;
        const std::int32_t r = FaultSeam::getAiSamplingDataEx(id, n, data);
        if (r == 0) {
            check(*n >= 0 && *n <= wanted, "the board delivered more than wanted");
            reads.emplace_back(data, data + *n);
        }
        return r;
    }
};

enum class FileState { Normal, Directory, Device };

// The main dialog with a look at every end message: the capture's file and the marker rule.
class FuzzDlg : public CQuorvelDlg {
public:
    FaultyDriver* driver = nullptr;
    FileState* fileState = nullptr;
    bool* expectedMarker = nullptr;

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != AIOM_AIE_END) return CQuorvelDlg::DefWindowProc(message, wParam, lParam);
        const bool capture = m_nMode == kInspectionMode && !m_bStopped;
        if (*fileState == FileState::Normal) {
            std::error_code ignored;
            fs::remove("Quorvel.csv", ignored);  // so that a written file shows
        }
        const std::size_t callsBefore = driver->calls.size();
        const std::size_t readsBefore = driver->reads.size();
        std::exception_ptr raised;
        LRESULT result = 0;
        try {
            result = CQuorvelDlg::DefWindowProc(message, wParam, lParam);
        } catch (...) {
            raised = std::current_exception();  // the file exception, on its way to the box
        }
        // The capture's replacement is made on the worker: its file is checked once that is done.
        m_station.finishHandedWork();
        bool readFailed = false;
        for (std::size_t i = callsBefore; i < driver->calls.size(); ++i) {
            if (driver->calls[i].function == AioFunction::GetAiSamplingDataEx &&
                driver->calls[i].result != 0) {
                readFailed = true;
            }
        }
        if (!capture) {
            *expectedMarker = true;
            check(raised == nullptr, "an end message outside an inspection raised");
        } else if (!readFailed && *fileState == FileState::Normal) {
            check(raised == nullptr && result == 0, "a capture into a sound file failed");
            check(driver->reads.size() == readsBefore + 1, "the capture read once");
            const std::vector<float>& block = driver->reads.back();
            std::string problem;
            const auto file = quorvel::test::readCapture("Quorvel.csv", &problem);
            check(file.has_value(), "capture file: " + problem);
            check(file->values.size() == block.size(), "capture lines != delivered count");
            for (std::size_t i = 0; i < block.size(); ++i) {
                check(file->values[i] == quorvel::formatFixed5_3(static_cast<double>(block[i])),
                      "capture value differs from the delivered one");
            }
            *expectedMarker = true;
        } else if (readFailed) {
            check(result == 1, "a failed read ends the capture with 1");
        } else {
            // A directory, or a device (which can block a write), is refused at the open.
            check(raised == nullptr && result == 1, "an open failure ends the capture with 1");
        }
        if (raised) std::rethrow_exception(raised);  // the framework shows its box
        return result;
    }
};

struct Expected {
    std::int16_t mode = CQuorvelDlg::kFreeRunMode;
    bool stopped = false;
    bool marker = true;
    bool timer = false;
};

bool timerRunning(const CQuorvelDlg& dlg) {
    const quorvel::internal::WindowRecord* record = quorvel::internal::recordOf(dlg.GetSafeHwnd());
    if (record == nullptr) return false;
    const auto it = record->timers.find(CQuorvelDlg::kDisplayTimer);
    return it != record->timers.end() && it->second != nullptr && it->second->isActive();
}

void processPosted() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class Run {
public:
    Run(const std::uint8_t* data, std::size_t size)
        : m_in(data, size),
          m_board(quorvel::SimulatedBoardOptions{
              .clock = m_clock,
              .poster = [](HWND h, UINT m, WPARAM w, LPARAM l) { ::PostMessage(h, m, w, l); },
              // Trips 0.3 s after a start and then every 0.7 s; noise makes blocks differ.
              .signalSetting = "dc=2.5;noise=0.05,seed=3;pulse=9,period=0.7,width=0.01,start=0.3",
              .faultSetting = "",
          }),
          m_driver(m_board) {
        m_dlg.driver = &m_driver;
        m_dlg.fileState = &m_fileState;
        m_dlg.expectedMarker = &m_expected.marker;
    }

    void go() {
        quorvel::AioDriver* previous = quorvel::setActiveAioDriver(&m_driver);
        QTimer::singleShot(0, [this] {
            steps();
            if (m_dlg.GetSafeHwnd() != kNoWindow && !m_exited) m_dlg.EndDialog(IDCANCEL);
        });
        m_dlg.DoModal();
        check(GdiObjectsAlive() == 0, "a pen outlived the dialog");
        m_board.waitForIdle();
        quorvel::setActiveAioDriver(previous);
        setFile(FileState::Normal);
        std::error_code ignored;
        fs::remove("Quorvel.csv", ignored);
    }

private:
    void invariants(const char* after) {
        const std::string shape = quorvel::test::checkLogShape(m_dlg.m_strLog);
        check(shape.empty(), std::string(after) + ": " + shape);
        check(GdiObjectsAlive() == 0, std::string(after) + ": a pen is alive");
        check(m_dlg.m_nMode == m_expected.mode, std::string(after) + ": mode");
        check(m_dlg.m_bStopped == m_expected.stopped, std::string(after) + ": stopped flag");
        check(m_dlg.m_bMarkerReady == m_expected.marker, std::string(after) + ": marker flag");
        check(timerRunning(m_dlg) == m_expected.timer, std::string(after) + ": display timer");
    }

    // True if the op's calls all succeeded and there were `count` of them.
    bool allSucceeded(std::size_t from, std::size_t count) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < m_driver.calls.size(); ++i) {
            if (m_driver.calls[i].function == AioFunction::GetErrorString) continue;
            if (m_driver.calls[i].result != 0) return false;
            ++n;
        }
        return n == count;
    }
    std::int32_t firstResult(std::size_t from) const {
        return from < m_driver.calls.size() ? m_driver.calls[from].result : -1;
    }

    void setFile(FileState state) {
        std::error_code ignored;
        fs::remove_all("Quorvel.csv", ignored);
        if (state == FileState::Directory) fs::create_directory("Quorvel.csv", ignored);
        if (state == FileState::Device) fs::create_symlink("/dev/full", "Quorvel.csv", ignored);
        m_fileState = state;
    }

    void advance() {
        const int step = 1 + m_in.next();
        m_clock->advance(std::chrono::milliseconds(step * 10));
        m_board.waitForIdle();
        processPosted();
    }

    void settings() {
        const std::uint8_t how = m_in.next();
        const std::string upper = m_in.text(900);
        const std::string lower = m_in.text(900);
        const std::string bit = m_in.text(120);
        const int slider = m_in.next() % 101;
        const bool advanceInside = (how & 8) != 0;
        bool ran = false;
        std::function<void()> act;
        int tries = 0;
        act = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            CDialog* s = modal == nullptr ? nullptr
                                          : dynamic_cast<CDialog*>(CWnd::FromHandle(
                                                quorvel::internal::handleOfWidget(modal)));
            if (s == nullptr || s == &m_dlg) {
                if (++tries < 1000) QTimer::singleShot(0, act);
                return;
            }
            ran = true;
            if (how & 1) s->GetDlgItem(IDC_UPPER_LIMIT)->SetWindowText(upper);
            if (how & 2) s->GetDlgItem(IDC_LOWER_LIMIT)->SetWindowText(lower);
            if (how & 4) s->GetDlgItem(IDC_ALARM_BIT)->SetWindowText(bit);
            if (how & 16) {
                auto* q = qobject_cast<QSlider*>(quorvel::internal::widgetOf(
                    s->GetDlgItem(IDC_PRETRIGGER_SLIDER)->GetSafeHwnd()));
                if (q != nullptr) q->setValue(slider);
            }
            if (how & 32) {
                CButton check;
                check.Attach(s->GetDlgItem(IDC_ALARM_OUTPUT)->GetSafeHwnd());
                check.SetCheck(check.GetCheck() == 1 ? 0 : 1);
                check.Detach();
            }
            if (how & 64) {
                CButton falling;
                falling.Attach(s->GetDlgItem(IDC_EDGE_FALLING)->GetSafeHwnd());
                falling.SetCheck(1);
                falling.Detach();
                CButton rising;
                rising.Attach(s->GetDlgItem(IDC_EDGE_RISING)->GetSafeHwnd());
                rising.SetCheck(0);
                rising.Detach();
            }
            if (advanceInside) {
                // Ticks and end messages go on inside the settings dialog.
                advance();
                invariants("an end message inside the settings dialog");
            }
            auto press = [&](int id) {
                auto* b = qobject_cast<QAbstractButton*>(
                    quorvel::internal::widgetOf(s->GetDlgItem(id)->GetSafeHwnd()));
                if (b != nullptr) b->click();
            };
            const HWND h = s->GetSafeHwnd();
            press((how & 128) ? IDCANCEL : IDOK);
            // A refused OK leaves the dialog open (after the framework's box): cancel it.
            if (quorvel::internal::isLive(h) && QApplication::activeModalWidget() == modal) {
                press(IDCANCEL);
            }
        };
        QTimer::singleShot(0, act);
        m_dlg.OnBnClickedLimitAlarm();
        check(ran, "the settings dialog did not open");
        check(m_dlg.m_strLog.size() >= quorvel::engineTexts().settingsDone.size() &&
                  m_dlg.m_strLog.compare(
                      m_dlg.m_strLog.size() - quorvel::engineTexts().settingsDone.size(),
                      std::string::npos, quorvel::engineTexts().settingsDone) == 0,
              "the settings command ends with its completion line");
    }

    void steps() {
        // The timer never fires by itself: the ticks are the input's own.
        m_dlg.m_nTimerInterval = 24 * 3600 * 1000;
        for (int count = 0; !m_in.empty() && count < 200; ++count) {
            const std::size_t from = m_driver.calls.size();
            const std::uint8_t op = m_in.next() % 12;
            const char* name = "?";
            switch (op) {
                case 0: {
                    name = "initialize";
                    const std::uint8_t which = m_in.next();
                    static const char* const names[] = {"AIO000", "AIO001", "aio000",
                                                        "",       "AIO003", "AIO0000"};
                    if (which & 0x80) {
                        m_dlg.GetDlgItem(IDC_DEVICE_NAME)->SetWindowText(names[which % 6]);
                    }
                    m_dlg.OnBnClickedInitialize();
                    break;
                }
                case 1:
                    name = "free run";
                    m_dlg.OnBnClickedFreeRun();
                    m_expected.mode = CQuorvelDlg::kFreeRunMode;
                    if (allSucceeded(from, 4)) m_expected.timer = true;
                    break;
                case 2:
                    name = "inspection start";
                    m_dlg.OnBnClickedInspect();
                    if (firstResult(from) == 0) {
                        m_expected.mode = CQuorvelDlg::kInspectionMode;
                        m_expected.stopped = false;
                        m_expected.marker = false;
                        if (allSucceeded(from, 7)) m_expected.timer = true;
                    }
                    break;
                case 3:
                    name = "stop";
                    m_dlg.OnBnClickedStop();
                    m_expected.timer = false;
                    if (firstResult(from) == 0) m_expected.stopped = true;
                    break;
                case 4:
                    name = "exit";
                    m_dlg.OnBnClickedExit();
                    m_expected.timer = false;
                    invariants(name);
                    m_exited = true;
                    return;  // the posted close request ends the dialog
                case 5:
                    name = "settings";
                    settings();
                    break;
                case 6:
                case 7:
                    name = "tick";
                    m_dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
                    break;
                case 8:
                case 9:
                    name = "clock";
                    advance();
                    break;
                case 10: {
                    name = "driver failure";
                    const std::uint8_t f = m_in.next();
                    const std::int32_t code = 1 + m_in.next() * 97;
                    m_driver.failNext(static_cast<AioFunction>(f % quorvel::kAioFunctionCount),
                                      code);
                    break;
                }
                case 11: {
                    const std::uint8_t what = m_in.next() % 4;
                    if (what == 0) {
                        name = "end message out of turn";
                        ::PostMessage(m_dlg.GetSafeHwnd(), AIOM_AIE_END, 0, 0);
                        processPosted();
                    } else {
                        name = "capture file";
                        setFile(static_cast<FileState>(what - 1));
                    }
                    break;
                }
            }
            invariants(name);
        }
    }

    Bytes m_in;
    std::shared_ptr<quorvel::ManualClock> m_clock = std::make_shared<quorvel::ManualClock>();
    quorvel::SimulatedBoard m_board;
    FaultyDriver m_driver;
    FuzzDlg m_dlg;
    FileState m_fileState = FileState::Normal;
    Expected m_expected;
    bool m_exited = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    (void)argv;
    // The capture file lands in the current directory: a private one.
    static quorvel::test::TempCwd cwd("quorvel-fuzz");
    static int qtArgc = 1;
    static char name[] = "fuzz_engine";
    static char* qtArgv[] = {name, nullptr};
    static quorvel::test::TestApplication* app = new quorvel::test::TestApplication(qtArgc, qtArgv);
    // The framework's boxes (bad numbers, a full disk) answer at once.
    quorvel::setMessageBoxHandler([](const quorvel::MessageBoxRecord&) { return IDOK; });
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run run(data, size);
    run.go();
    return 0;
}
