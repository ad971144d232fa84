// What the Windows test programs ask of the system about their own process.
#pragma once

namespace quorvel::test {

// The handles the process holds open now (files, events, threads ...).
int openHandleCount();

}  // namespace quorvel::test
