// Checks shared by the reliability tests and the fuzz targets (no test framework here): the shape
// of a capture file and of the operation log, and the process's resident memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

std::string readFile(const std::filesystem::path& path);

// A capture file read back: the header's index and the value lines, each checked to end in
// CR LF. nullopt (with `problem` set) if the file is not a well-formed capture.
struct CaptureFile {
    int headerIndex = 0;
    std::vector<std::string> values;  // without CR LF
};
std::optional<CaptureFile> readCapture(const std::filesystem::path& path, std::string* problem);

// The log is empty or ends in a complete CR LF line, and every error block has its three lines
// (function, code, driver text) in that order. Returns "" or what is wrong.
std::string checkLogShape(const std::string& log);

// Resident set size of this process in bytes (/proc/self/statm).
long long residentBytes();

}  // namespace quorvel::test
