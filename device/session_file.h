// A captured block as a sigrok session file (.sr), the format sigrok's tools (sigrok-cli,
// PulseView) open: written by libsigrok's own output module where the build has libsigrok, so
// the file is exactly what sigrok itself writes. Nothing here names libsigrok: callers see bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

enum class SessionFileProblem {
    None,
    NotBuilt,    // this build has no libsigrok (Windows)
    NoModule,    // libsigrok has no session file output module
    TempFolder,  // no private folder to write into (errorNumber holds why)
    Refused,     // the output module refused the data (errorNumber holds its code)
    Unreadable,  // what it wrote could not be read back
};

struct SessionFile {
    std::optional<std::string> bytes;  // the whole file; none on a problem
    SessionFileProblem problem = SessionFileProblem::None;
    int errorNumber = 0;
};

// Whether this build writes session files at all.
bool sessionFilesAvailable();

// One analog channel named `channel` (UTF-8), in volts, sampled at `sampleRateHz` (0: unknown,
// no rate recorded), holding `values` in their order.
SessionFile sigrokSessionFile(std::string_view channel, std::uint64_t sampleRateHz,
                              std::span<const float> values);

}  // namespace quorvel
