// Builds without libsigrok write no session files.
#include "device/session_file.h"

namespace quorvel {

bool sessionFilesAvailable() { return false; }

SessionFile sigrokSessionFile(std::string_view, std::uint64_t, std::span<const float>) {
    return {std::nullopt, SessionFileProblem::NotBuilt, 0};
}

}  // namespace quorvel
