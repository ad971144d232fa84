// Standard error without blocking: lines go to one writer thread through a bounded queue, so that
// a reader that stops reading (a full pipe, a stopped terminal) never holds the caller.
#pragma once

#include <chrono>
#include <string_view>

namespace quorvel {

// Queues one line for standard error and returns at once; the writer thread adds "\n".
// Bytes are written as given (callers pass UTF-8; the log's CP932 lines are converted first).
// When the reader stalls, lines beyond a bound are dropped and counted; once writing works
// again one line says how many were dropped. Lines keep the order they were queued in.
void writeStandardErrorLine(std::string_view line);

// Waits up to `limit` until every line queued so far has been written; true when they have.
// The program's end waits this way for a short while, never longer.
bool flushStandardError(std::chrono::milliseconds limit);

}  // namespace quorvel
