// The writer of tests/reliability/limit_over_kills.sh: run by that script only (left out of
// discovery), killed at a random moment. The real dialog on the recording driver captures
// limit-overs one after another, with the archive on and the broker set but away (nothing listens
// on its port), so that every limit-over waits in the broker's spool. Each block carries its
// marker: sample 1 is the run's number, sample 2 the capture's number within the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/aio.h"
#include "engine/quorvel_dlg.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/recording_driver.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

TEST(LimitOverKillWriter, CapturesUntilKilledWithTheBrokerAway) {
    const char* dir = std::getenv("QUORVEL_KILL_DIR");
    const char* run = std::getenv("QUORVEL_KILL_RUN");
    if (dir == nullptr || run == nullptr) GTEST_SKIP() << "run by tests/reliability/limit_over_kills.sh";
    fs::current_path(dir);
    ::setenv("QUORVEL_MQTT", "mqtt://127.0.0.1:1", 1);
    ::setenv("QUORVEL_STATION", "k1", 1);
    ::setenv("XDG_STATE_HOME", (fs::path(dir) / "state").c_str(), 1);
    ::setenv("QUORVEL_ARCHIVE", (fs::path(dir) / "archive").c_str(), 1);
    ::setenv("QUORVEL_ARCHIVE_KEEP", "100000", 1);
    // Far above what 50 runs can spool: at its bound the spool drops its oldest messages (and
    // says so), which is its own test's concern. On a slow disk the archive falls behind, so the
    // spool holds many more captures than the archive's copies, and the default bound was reached.
    ::setenv("QUORVEL_MQTT_SPOOL_KEEP", "999999999", 1);
    ::unsetenv("QUORVEL_MQTT_TOPIC");
    ::unsetenv("QUORVEL_MQTT_USER");
    ::unsetenv("QUORVEL_MQTT_PASSWORD_FILE");
    ::unsetenv("QUORVEL_REARM");
    RecordingDriver driver;
    ScopedAioDriver scoped{driver};
    CQuorvelDlg dlg;
    const float runNumber = static_cast<float>(std::atoi(run));
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        for (int i = 1;; ++i) {
            std::vector<float> block(1000, 1.0f);
            block[1] = runNumber;
            block[2] = static_cast<float>(i);
            block[500] = 12.0f;
            driver.queueSamples({block, std::nullopt});
            dlg.OnBnClickedInspect();
            dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
            dlg.SendMessage(AIOM_AIE_END);
            // The worker a few captures behind at most, as at a re-arm's pace.
            if (i % 4 == 0) dlg.m_station.finishHandedWork();
            dlg.SendMessage(kLogMailMessage);
        }
    });
}

}  // namespace
}  // namespace quorvel::test
