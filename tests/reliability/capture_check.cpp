/*
 * Checks the text a capture or a log holds, and measures the memory of the running process. The
 * capture and log checks compare against the strings in engineTexts() and insist on CR LF line
 * ends, first making sure the text ends in one so that it can then be cut line by line. Both stop
 * at the first mismatch and put it in words, the capture reader through its problem argument and
 * the log check as its result.
 */
#include "tests/reliability/capture_check.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>

#include "engine/texts.h"

namespace quorvel::test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// On failure the reason is written through problem, which must not be null; on success it is left
// untouched. After the prefix, "5\r\n1.0\r\n" gives headerIndex 5 and the one value "1.0".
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
                // stoi stops at the first character it cannot use: "12ab" gives 12 with used at 2,
                // not 4. The throw sends that to the same handler as text with no number or one
                // out of range.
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

// Returns "" for a well-formed log, an empty one included, or else the first problem found.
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
        // A complete block is stepped over as a whole below, so a code or text line met here has
        // no function line before it.
        if (second || third) {
            return "an error line out of its block at line " + std::to_string(i + 1);
        }
        if (!first) continue;
        // The lines were stored without their CR LF, so the last two characters are left off
        // before comparing with the line's end.
        const std::string fn2 = t.errorFunction2.substr(0, t.errorFunction2.size() - 2);
        if (lines[i].size() < fn2.size() ||
            lines[i].compare(lines[i].size() - fn2.size(), fn2.size(), fn2) != 0) {
            return "a malformed function line";
        }
        // With five lines, a block starting at index 3 fails here, since 3 + 2 is past the last
        // index, 4.
        if (i + 2 >= lines.size()) return "an error block with fewer than three lines";
        const std::string& code = lines[i + 1];
        if (code.rfind(t.errorCode, 0) != 0) return "the block's second line is not the code";
        const std::string digits = code.substr(t.errorCode.size());
        if (digits.empty() || digits.find_first_not_of("-0123456789") != std::string::npos) {
            return "the code \"" + digits + "\" is not a number";
        }
        if (lines[i + 2].rfind(t.errorText, 0) != 0)
            return "the block's third line is not the text";
        // Together with the loop's own ++i this moves past all three lines of the block.
        i += 2;
    }
    return "";
}

#ifndef _WIN32  // the long runs' memory figure, which runs on Linux only
// The second field of statm is the resident size in pages, so 1000 pages of 4096 bytes give
// 4096000. If the file cannot be read the result is 0.
long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}
#endif

}  // namespace quorvel::test
