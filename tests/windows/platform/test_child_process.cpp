// The shell command through cmd: its variables in UTF-16 from UTF-8, and a command past its time
// limit ended (its end as reported: tests/platform/test_child_process.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using quorvel::ChildOutcome;
using Kind = ChildOutcome::Kind;
using std::chrono::milliseconds;

ChildOutcome run(const std::string& command, const quorvel::ChildEnvironment& env = {},
                 milliseconds timeout = milliseconds(20000)) {
    return quorvel::runShellCommand(command, env, timeout, [] { return false; });
}

TEST(ShellCommand, AVariablesTextReachesItAsUnicode) {
    quorvel::test::TempDir dir("quorvel-child");
    const std::string out = dir.file("device.txt");
    // An inner cmd /u writes what it echoes as UTF-16: the full-width letters come back as they
    // were given in UTF-8, not through a code page.
    const ChildOutcome got = run("cmd /u /c echo %QUORVEL_DEVICE%>\"" + out + "\"",
                                 {{"QUORVEL_DEVICE", "ＡＩＯ０００"}});
    EXPECT_EQ(got.kind, Kind::Exited);
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    EXPECT_EQ(text, u"ＡＩＯ０００\r\n");
}

TEST(ShellCommand, PastItsTimeLimitItIsEnded) {
    const auto before = std::chrono::steady_clock::now();
    const ChildOutcome got = run("for /L %i in (0,0,1) do @rem", {}, milliseconds(500));
    EXPECT_EQ(got.kind, Kind::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(15));
}

}  // namespace
