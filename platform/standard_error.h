// Lines for standard error that never hold up the caller.
#pragma once

#include <string_view>

namespace quorvel {
// Queues one line for standard error and returns at once; the writer thread adds "\n".
// Bytes are written as given (callers pass UTF-8; the log's CP932 lines are converted first).
// When the reader stalls, lines beyond a bound are dropped and counted; once writing works
// again one line says how many were dropped. Lines keep the order they were queued in.
void writeStandardErrorLine(std::string_view line);
}  // namespace quorvel
