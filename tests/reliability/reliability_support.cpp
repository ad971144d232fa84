#include "tests/reliability/reliability_support.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "engine/texts.h"
#include "platform/internal/window_table.h"
#include "tests/engine/engine_fixture.h"

namespace quorvel::test {

namespace fs = std::filesystem;

TempCwd::TempCwd(const char* tag) : m_previous(fs::current_path()) {
    std::string dir = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (mkdtemp(dir.data()) != nullptr) {
        m_folder = dir;
        fs::current_path(m_folder);
    }
}

TempCwd::~TempCwd() {
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
    if (!m_folder.empty()) {
        // A test may have left a folder without write permission behind.
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::directory_iterator(m_folder, ignored)) {
            if (!entry.is_symlink(ignored) && entry.is_directory(ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                                ignored);
            }
        }
        fs::remove_all(m_folder, ignored);
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

DialogState DialogState::of(const CQuorvelDlg& dlg) {
    DialogState s;
    s.mode = dlg.m_nMode;
    s.stopped = dlg.m_bStopped;
    s.markerReady = dlg.m_bMarkerReady;
    s.timerRunning = displayTimerRunning(dlg);
    s.status = dlg.m_strStatus;
    s.deviceId = dlg.m_nDeviceId;
    s.alarmBit = dlg.m_nAlarmBit;
    s.upper = dlg.m_fUpperLimit;
    s.upperLabel = dlg.m_strUpperLabel;
    return s;
}

std::ostream& operator<<(std::ostream& os, const DialogState& s) {
    return os << "{mode " << s.mode << ", stopped " << s.stopped << ", marker " << s.markerReady
              << ", timer " << s.timerRunning << ", status \"" << utf8FromCp932(s.status)
              << "\", id " << s.deviceId << ", bit " << s.alarmBit << ", upper " << s.upper
              << " \"" << s.upperLabel << "\"}";
}

CDialog* dialogOf(QWidget* modal) {
    if (modal == nullptr) return nullptr;
    return dynamic_cast<CDialog*>(CWnd::FromHandle(internal::handleOfWidget(modal)));
}

std::optional<CaptureFile> readCapture(const fs::path& path, std::string* problem) {
    const std::string bytes = readFile(path);
    const std::string& prefix = engineTexts().captureHeader;
    if (bytes.rfind(prefix, 0) != 0) {
        *problem = "no header";
        return std::nullopt;
    }
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
        *problem = "the last line does not end in CR LF";
        return std::nullopt;
    }
    CaptureFile file;
    std::size_t at = prefix.size();
    bool header = true;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, end - at);
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
            *problem = "a line break that is not CR LF";
            return std::nullopt;
        }
        if (header) {
            try {
                std::size_t used = 0;
                file.headerIndex = std::stoi(line, &used);
                if (used != line.size()) throw std::invalid_argument(line);
            } catch (const std::exception&) {
                *problem = "header index \"" + line + "\" is not a number";
                return std::nullopt;
            }
            header = false;
        } else {
            file.values.push_back(line);
        }
        at = end + 2;
    }
    return file;
}

std::string checkLogShape(const std::string& log) {
    if (log.empty()) return "";
    if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0) {
        return "the log does not end in CR LF";
    }
    const EngineTexts& t = engineTexts();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('\n') != std::string::npos) return "a bare LF in line " + lines[i];
        const bool first = lines[i].rfind(t.errorFunction1, 0) == 0;
        const bool second = lines[i].rfind(t.errorCode, 0) == 0;
        const bool third = lines[i].rfind(t.errorText, 0) == 0;
        if (second || third) {
            return "an error line out of its block at line " + std::to_string(i + 1);
        }
        if (!first) continue;
        const std::string fn2 = t.errorFunction2.substr(0, t.errorFunction2.size() - 2);
        if (lines[i].size() < fn2.size() ||
            lines[i].compare(lines[i].size() - fn2.size(), fn2.size(), fn2) != 0) {
            return "a malformed function line";
        }
        if (i + 2 >= lines.size()) return "an error block with fewer than three lines";
        const std::string& code = lines[i + 1];
        if (code.rfind(t.errorCode, 0) != 0) return "the block's second line is not the code";
        const std::string digits = code.substr(t.errorCode.size());
        if (digits.empty() || digits.find_first_not_of("-0123456789") != std::string::npos) {
            return "the code \"" + digits + "\" is not a number";
        }
        if (lines[i + 2].rfind(t.errorText, 0) != 0) return "the block's third line is not the text";
        i += 2;
    }
    return "";
}

long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace quorvel::test
