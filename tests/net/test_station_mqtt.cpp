// The broker settings from the environment, and the messages' JSON, as tables and fixtures.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/capture_archive.h"
#include "engine/station_mqtt.h"
#include "engine/station_mqtt_lines.h"
#include "platform/number_format.h"
#include "net/file_read.h"
#include "platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using Environment = std::map<std::string, std::string>;

// Stands a map in for the process environment, so the tables need not touch the real one. The
// default host is the one the rows expect when no station is given.
MqttSettingsResult settingsFrom(const Environment& env, std::string_view host = "host7") {
    return mqttStationSettings(
        [&](const char* name) -> const char* {
            const auto it = env.find(name);
            // A name missing from the map reads as nullptr, like an unset variable, while a name
            // mapped to "" gives an empty string, so the rows can tell unset from empty. The
            // pointer goes into the map's own string and is good only while that map lives.
            return it == env.end() ? nullptr : it->second.c_str();
        },
        host);
}

// Two columns decide what a row expects. An empty stateTopic means no settings at all, an empty
// logContains means no log line at all. A row that fills both, such as the heartbeat "0", is a
// fallback: the default is kept, the sender stays on, and a line tells of it.
TEST(MqttSettings, FromTheEnvironment) {
    struct Row {
        const char* description;
        // Holds just the variables the row is about; whatever is not listed reads as unset.
        Environment env;
        std::string host;
        std::string stateTopic;    // empty: off
        // The spool folder, one per topic and station. A topic other than the default becomes a
        // single folder with its slashes escaped: plant4/line2 with st3 gives plant4%2Fline2/st3,
        // while the default topic adds no folder. Percent signs are escaped too, so a%2F/..
        // becomes a%252F%2F.., and a station named .. becomes %2E%2E and cannot climb out of the
        // spool.
        std::string spool;
        std::string logContains;   // UTF-8; empty: no line
    } rows[] = {
        {"unset: off, silently", {{"HOME", "/home/q"}}, "host7", "", "", ""},
        {"empty: off, silently", {{"QUORVEL_MQTT", ""}, {"HOME", "/home/q"}}, "host7", "", "", ""},
        {"defaults: topic quorvel, the host name, ~/.local/state",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/home/q"}}, "host7", "quorvel/host7/state",
         "/home/q/.local/state/quorvel/mqtt/host7", ""},
        {"XDG_STATE_HOME first",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/home/q"}, {"XDG_STATE_HOME", "/var/st"}},
         "host7", "quorvel/host7/state", "/var/st/quorvel/mqtt/host7", ""},
        {"a relative XDG_STATE_HOME is ignored",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/home/q"}, {"XDG_STATE_HOME", "st"}}, "host7",
         "quorvel/host7/state", "/home/q/.local/state/quorvel/mqtt/host7", ""},
        {"topic and station given",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_TOPIC", "plant4/line2"},
          {"QUORVEL_STATION", "st3"}},
         "host7", "plant4/line2/st3/state", "/h/.local/state/quorvel/mqtt/plant4%2Fline2/st3",
         ""},
        {"the default topic given: the folder it always had",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_TOPIC", "quorvel"},
          {"QUORVEL_STATION", "st3"}},
         "host7", "quorvel/st3/state", "/h/.local/state/quorvel/mqtt/st3", ""},
        {"names that are no folder of their own stay one level below the spool's",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_TOPIC", "a%2F/.."},
          {"QUORVEL_STATION", ".."}},
         "host7", "a%2F/../../state", "/h/.local/state/quorvel/mqtt/a%252F%2F../%2E%2E", ""},
        {"a bad heartbeat keeps the default, with a line",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_HEARTBEAT", "0"}},
         "host7", "quorvel/host7/state", "/h/.local/state/quorvel/mqtt/host7",
         "QUORVEL_MQTT_HEARTBEAT：\"0\"：1 から 86400 までの整数ではありません。既定の 60 秒で続けます"},
        {"no host name and no station",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}}, "", "", "", "QUORVEL_STATION"},
        {"wildcard in the station",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_STATION", "st+"}}, "host7", "",
         "", "QUORVEL_STATION：\"st+\"：ワイルドカード(+ #)は使えません。ブローカーには送りません"},
        {"slash in the station",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_STATION", "a/b"}}, "host7", "",
         "", "/ は使えません"},
        {"hash in the topic",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_TOPIC", "plant/#"}},
         "host7", "", "", "QUORVEL_MQTT_TOPIC：\"plant/#\"：ワイルドカード"},
        {"empty level in the topic",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_TOPIC", "plant//x"}},
         "host7", "", "", "空の階層があります"},
        {"empty topic", {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_TOPIC", ""}},
         "host7", "", "", "QUORVEL_MQTT_TOPIC：\"\"：空です"},
        {"bad URL is repeated",
         {{"QUORVEL_MQTT", "http://b"}, {"HOME", "/h"}}, "host7", "", "",
         "QUORVEL_MQTT：\"http://b\"：mqtt:// か mqtts:// で始まっていません"},
        {"a URL with a password is not repeated",
         {{"QUORVEL_MQTT", "mqtt://u:hunter2@b"}, {"HOME", "/h"}}, "host7", "", "",
         "ブローカーの設定が正しくありません：QUORVEL_MQTT：URL にユーザー名やパスワードは書けません"},
        {"a URL with a password and a path is not repeated either",
         {{"QUORVEL_MQTT", "mqtt://:hunter2@b/x"}, {"HOME", "/h"}}, "host7", "", "",
         "ブローカーの設定が正しくありません：QUORVEL_MQTT：URL にユーザー名やパスワードは書けません"},
        {"password file without a user",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_PASSWORD_FILE", "/p"}},
         "host7", "", "", "QUORVEL_MQTT_USER がありません"},
        {"a certificate authority without TLS",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_CA", "/ca.pem"}}, "host7",
         "", "", "mqtts:// でなければ認証局は使われません"},
        {"no home for the spool", {{"QUORVEL_MQTT", "mqtt://b"}}, "host7", "", "",
         "送信待ちを保存するフォルダが決まりません"},
        {"a bad spool bound keeps the default, with a line",
         {{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"}, {"QUORVEL_MQTT_SPOOL_KEEP", "0"}},
         "host7", "quorvel/host7/state", "/h/.local/state/quorvel/mqtt/host7",
         "QUORVEL_MQTT_SPOOL_KEEP：\"0\"：1 以上の整数ではありません。既定の 10000 件で続けます"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
#ifdef _WIN32
        // This system keeps the spool elsewhere (TheSpoolLiesInTheUsersLocalApplicationData):
        // the rows about the POSIX folder stay with POSIX, the others run with LOCALAPPDATA set.
        if (!row.spool.empty() || row.logContains.find("送信待ち") != std::string::npos) continue;
        // A copy, because the row is const and needs one more variable on this system.
        Environment env = row.env;
        // Without a base for the spool the settings would be refused for that reason, and the rows
        // about other mistakes would see the wrong line.
        env["LOCALAPPDATA"] = "C:\\Users\\q\\AppData\\Local";
        const MqttSettingsResult r = settingsFrom(env, row.host);
#else
        const MqttSettingsResult r = settingsFrom(row.env, row.host);
#endif
        // The log line comes in code page 932, the table's texts are UTF-8; decoding first lets
        // both be compared and printed.
        const std::string log = utf8FromCp932(r.logLine);
        if (row.logContains.empty()) {
            EXPECT_EQ(log, "");
        } else {
            // The row gives only the telling part of the line. The common opening and the CR LF at
            // the end are checked below for each row that expects a line.
            EXPECT_NE(log.find(row.logContains), std::string::npos) << log;
            EXPECT_TRUE(log.starts_with("ブローカーの設定が正しくありません：")) << log;
            EXPECT_TRUE(log.ends_with("\r\n"));
            // The password used in the two URL rows must not reach the log. The check runs for
            // each row with a line, which costs nothing where the URL holds no password.
            EXPECT_EQ(log.find("hunter2"), std::string::npos);
        }
        // Checks both directions: settings where a topic is expected, none where the column is
        // empty. A mismatch ends the whole test, so the rows after it do not run.
        ASSERT_EQ(r.settings.has_value(), !row.stateTopic.empty());
        // A row that is switched off has nothing more to compare, and the lines below dereference
        // the settings.
        if (!r.settings) continue;
        EXPECT_EQ(stateTopic(*r.settings), row.stateTopic);
        EXPECT_EQ(r.settings->spoolFolder.string(), row.spool);
    }
}

TEST(MqttSettings, UserFilesAndBound) {
    const MqttSettingsResult r = settingsFrom({{"QUORVEL_MQTT", "mqtts://b:8884"},
                                               {"HOME", "/h"},
                                               {"QUORVEL_MQTT_USER", "line"},
                                               {"QUORVEL_MQTT_PASSWORD_FILE", "/run/pw"},
                                               {"QUORVEL_MQTT_CA", "/etc/ca.pem"},
                                               {"QUORVEL_MQTT_SPOOL_KEEP", "250"},
                                               {"LOCALAPPDATA", "C:\\Users\\q\\AppData\\Local"}});
    ASSERT_TRUE(r.settings);
    EXPECT_TRUE(r.settings->broker.tls);
    EXPECT_EQ(r.settings->broker.port, 8884);
    EXPECT_EQ(r.settings->user, "line");
    // The test creates neither this file nor the authority's, so what is checked is that the paths
    // are handed on as given.
    EXPECT_EQ(r.settings->passwordFile, "/run/pw");
    EXPECT_EQ(r.settings->caFile, "/etc/ca.pem");
    EXPECT_EQ(r.settings->spoolKeep, 250u);
    // The topics share the prefix of topic and station, here the default quorvel and the host
    // name, as no station is set.
    EXPECT_EQ(limitOverTopic(*r.settings), "quorvel/host7/limit-over");
    // The last level is the limit-over's id, in the form limitOverId builds: station, UTC time to
    // the millisecond, and count. It ties a picture to its message.
    EXPECT_EQ(pictureTopic(*r.settings, "host7-20261222T074501.123Z-7"),
              "quorvel/host7/picture/host7-20261222T074501.123Z-7");
    // No heartbeat is in the map, so this is the default, the same 60 seconds the log line in the
    // table names.
    EXPECT_EQ(r.settings->heartbeatSeconds, 60);
}

// An MQTT broker drops the older connection when a second one comes with the same client id. Two
// stations of one name under different topics would keep throwing each other out, so the topic has
// to be part of the id.
TEST(MqttSettings, OneStationUnderTwoTopicsIsTwoClients) {
    auto settings = [](const char* topic) {
        // Each system's own base for the spool (the other's is ignored).
        return settingsFrom({{"QUORVEL_MQTT", "mqtt://b"}, {"HOME", "/h"},
                             {"LOCALAPPDATA", "C:\\Users\\op\\AppData\\Local"},
                             {"QUORVEL_MQTT_TOPIC", topic}, {"QUORVEL_STATION", "st07"},
                             {"QUORVEL_MQTT_HEARTBEAT", "15"}})
            .settings;
    };
    const auto line3 = settings("plant4/line3");
    const auto line4 = settings("plant4/line4");
    // Both must exist before the lines below dereference them.
    ASSERT_TRUE(line3 && line4);
    EXPECT_EQ(clientId(*line3), "quorvel-plant4/line3/st07");
    EXPECT_NE(clientId(*line3), clientId(*line4));
    // Separate folders keep one client from sending the messages that wait for the other.
    EXPECT_NE(line3->spoolFolder, line4->spoolFolder);
    EXPECT_EQ(line3->heartbeatSeconds, 15);
}

#ifdef _WIN32
// This system's own place for the spool: the user's local application data, per station.
TEST(MqttSettings, TheSpoolLiesInTheUsersLocalApplicationData) {
    MqttSettingsResult r = settingsFrom(
        {{"QUORVEL_MQTT", "mqtt://b"}, {"LOCALAPPDATA", "C:\\Users\\op\\AppData\\Local"}});
    ASSERT_TRUE(r.settings) << utf8FromCp932(r.logLine);
    // With no station given the host name is used, and the default topic adds no folder between
    // mqtt and the station.
    EXPECT_EQ(r.settings->spoolFolder.string(),
              "C:\\Users\\op\\AppData\\Local\\Quorvel\\mqtt\\host7");
    for (const char* local : {"", "AppData"}) {  // missing or relative: no spool, a clear line
        SCOPED_TRACE(local);
        r = settingsFrom({{"QUORVEL_MQTT", "mqtt://b"}, {"LOCALAPPDATA", local}});
        EXPECT_FALSE(r.settings);
        // The line has to name the variable to set, since that is what the user can mend.
        EXPECT_NE(utf8FromCp932(r.logLine).find("LOCALAPPDATA を設定してください"), std::string::npos)
            << utf8FromCp932(r.logLine);
    }
}
#endif

TEST(MqttMessages, CaptureValuesAsTheFilePrintsThem) {
    // The first line of a capture is this header, not a value, so the header alone gives an empty
    // array. It is in code page 932, like the files themselves.
    const std::string header = cp932FromUtf8("ポストトリガ開始位置：2") + "\r\n";
    struct Row {
        const char* description;
        // The bytes of a capture as they lie on disk: the header, then one right-aligned number a
        // line, with CR LF ends. The numbers keep their three decimals in the JSON, so 2.500 does
        // not shrink to 2.5. JSON has no nan or inf, hence null, which keeps the later values at
        // their index.
        std::string bytes;
        std::string json;
    } rows[] = {
        {"header only", header, "[]"},
        {"nothing at all", "", "[]"},
        {"padded values lose their blanks", header + " 2.500\r\n-10.000\r\n 0.000\r\n-0.001\r\n",
         "[2.500,-10.000,0.000,-0.001]"},
        {"not a number is null", header + "  nan\r\n  inf\r\n 1.000\r\n", "[null,null,1.000]"},
        {"the last line without its line end", header + " 1.000\r\n 2.000", "[1.000,2.000]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(captureValuesJson(row.bytes), row.json);
    }
}

// A block of three values that leaves the upper limit only: 10.25 is above 10.0, while the
// smallest, -0.0004, is well above -1.5. Tests take a copy and change what they are about.
LimitOver sampleLimitOver() {
    LimitOver e;
    e.count = 7;
    // The 1123 milliseconds carry over into the seconds: 07:45 plus 1.123 s is the 074501.123 seen
    // in the id.
    e.time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 22} + std::chrono::hours(7) +
             std::chrono::minutes(45) + std::chrono::milliseconds(1123);
    // Points at 10.25, the value over the limit, and agrees with the number in the header below.
    e.triggerIndex = 1;
    e.values = {2.5f, 10.25f, -0.0004f};
    e.bytes = cp932FromUtf8("ポストトリガ開始位置：1") + "\r\n";
    // Prints the values as the capture file has them, so values and bytes describe the same block.
    // A test that empties one should empty the other.
    for (const float v : e.values) e.bytes += formatFixed5_3(v) + "\r\n";
    // Set by hand, not worked out from the values, so they stay as they are when a test replaces
    // the values. -0.0004 also shows that rounding to three decimals keeps the sign: -0.000.
    e.minV = -0.0004f;
    e.maxV = 10.25f;
    e.upperV = 10.0f;
    e.lowerV = -1.5f;
    e.preTrigger = 30;
    // The quote and the backslash must come out escaped in the JSON, and the Japanese text
    // converted from code page 932 to UTF-8.
    e.device = cp932FromUtf8("検査\"台\\");
    e.driver = "simulated";
    e.capture = "/work/Quorvel.csv";
    return e;
}

TEST(MqttMessages, LimitOver) {
    const LimitOver e = sampleLimitOver();
    EXPECT_EQ(limitOverId(e, "st3"), "st3-20261222T074501.123Z-7");
    // The id carries UTC, but the message's time is local. Working it out here with the same
    // functions keeps the test independent of the machine's time zone.
    const std::string time = isoTime(localStamp(e.time));
    // Compares the whole text, so the order of the members and the number of decimals are fixed as
    // well. The pair gives seq and epoch; delivered is the number of values, and archived is null
    // because the sample names no archive file.
    EXPECT_EQ(limitOverMessage(e, "st3", {41, "00c0ffee12345678"}),
              "{\"id\":\"st3-20261222T074501.123Z-7\",\"station\":\"st3\",\"count\":7,"
              "\"time\":\"" + time + "\",\"trigger_index\":1,\"delivered\":3,"
              "\"min_V\":-0.000,\"max_V\":10.250,\"upper_V\":10.000,\"lower_V\":-1.500,"
              "\"pre_trigger_percent\":30,\"device\":\"検査\\\"台\\\\\",\"driver\":\"simulated\","
              "\"capture\":\"/work/Quorvel.csv\",\"archived\":null,"
              "\"seq\":41,\"epoch\":\"00c0ffee12345678\",\"crossed\":\"upper\","
              "\"values\":[2.500,10.250,-0.000]}");
}

TEST(MqttMessages, EmptyBlockHasNoMinimumOrMaximum) {
    LimitOver e = sampleLimitOver();
    // minV and maxV still hold the sample's numbers, so the nulls expected below must come from
    // the block being empty.
    e.values.clear();
    e.bytes = cp932FromUtf8("ポストトリガ開始位置：0") + "\r\n";
    e.archived = "/a/quorvel-1.csv";
    const std::string json = limitOverMessage(e, "st3", {1, "0000000000000001"});
    EXPECT_NE(json.find("\"delivered\":0,\"min_V\":null,\"max_V\":null,"), std::string::npos);
    EXPECT_NE(json.find("\"archived\":\"/a/quorvel-1.csv\","), std::string::npos);
    EXPECT_TRUE(json.ends_with(",\"crossed\":null,\"values\":[]}")) << json;
}

TEST(MqttMessages, WhichLimitTheBlockLeaves) {
    struct Row {
        std::vector<float> values;
        // Empty when the block stays within both limits.
        const char* crossed;
    } rows[] = {
        {{0.0f, 10.5f}, "upper"},
        {{-1.6f, 0.0f}, "lower"},
        {{-2.0f, 11.0f}, "both"},
        {{10.0f, -1.5f}, ""},  // on a limit is not beyond it
        {{}, ""},
    };
    for (const Row& row : rows) {
        LimitOver e = sampleLimitOver();  // limits 10.000 and -1.500
        e.values = row.values;
        SCOPED_TRACE(row.crossed);
        // The answer has to come from the values: the sample's maxV is still 10.25, which would
        // make the row {10.0, -1.5} say "upper".
        EXPECT_EQ(crossedLimit(e), row.crossed);
    }
    // In the message the empty answer of crossedLimit becomes null, not an empty string.
    LimitOver inside = sampleLimitOver();
    inside.values = {1.0f};
    EXPECT_NE(limitOverMessage(inside, "st3", {1, "0000000000000001"}).find("\"crossed\":null,"),
              std::string::npos);
}

TEST(MqttMessages, State) {
    using namespace std::chrono;
    const system_clock::time_point t0 = sys_days{year{2026} / 12 / 22} + hours(7);
    auto iso = [](system_clock::time_point t) { return isoTime(localStamp(t)); };
    // Fills each member the message can show. The times differ (started 07:00, since 07:01, time
    // 07:05), so a mix-up between them would be seen.
    StateSnapshot armed;
    armed.status.state = StationState::Armed;
    armed.status.time = t0 + minutes(5);
    armed.status.device = cp932FromUtf8("ＡＩＯ");
    armed.status.driver = "sigrok";
    armed.status.upperV = 3.0f;
    armed.status.lowerV = -0.25f;
    armed.status.preTrigger = 20;
    armed.status.rearmSeconds = 0.5;
    armed.since = t0 + minutes(1);
    armed.started = t0;
    armed.seq = 12;
    armed.epoch = "0123456789abcdef";
    armed.heartbeatSeconds = 30;
    armed.limitOvers = 4;
    armed.backlog = 2;
    // This text is given as UTF-8, unlike the device name, which is converted from code page 932;
    // both must come out readable in the same message.
    armed.problem = "接続が切れました \"x\"";
    EXPECT_EQ(stateMessage(armed),
              "{\"state\":\"armed\",\"time\":\"" + iso(t0 + minutes(5)) + "\",\"since\":\"" +
                  iso(t0 + minutes(1)) +
                  "\",\"device\":\"ＡＩＯ\",\"driver\":\"sigrok\",\"seq\":12,"
                  "\"epoch\":\"0123456789abcdef\",\"heartbeat_s\":30,\"started\":\"" +
                  iso(t0) +
                  "\",\"limit_overs\":4,\"upper_V\":3.000,\"lower_V\":-0.250,"
                  "\"pre_trigger_percent\":20,\"rearm_s\":0.500,\"spool_backlog\":2,"
                  "\"problem\":\"接続が切れました \\\"x\\\"\"}");
    // Never armed, no re-arm, no problem, and the will's missing number: nulls, not zeros.
    StateSnapshot will;
    // Leaves the limits, pre-trigger, re-arm time, seq and heartbeat unset; of these only the
    // heartbeat has a default to show, 60.
    will.status.state = StationState::Offline;
    will.status.time = t0;
    will.since = t0;
    will.started = t0;
    will.epoch = "0123456789abcdef";
    const std::string json = stateMessage(will);
    for (const char* member :
         {"\"seq\":null,", "\"upper_V\":null,", "\"lower_V\":null,", "\"pre_trigger_percent\":null,",
          "\"rearm_s\":null,", "\"problem\":null}", "\"state\":\"offline\"", "\"heartbeat_s\":60,"}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << " in " << json;
    }
}

// The password file (the station's QUORVEL_MQTT_PASSWORD_FILE and the line page's two): the
// text as an editor or echo leaves it, one line end less, nothing else changed; a file too large
// to be a password, or what is not a regular file, is no password at all.
TEST(MqttSettings, ThePasswordFilesText) {
    struct Row {
        const char* description;
        std::string content;
        // nullopt means no password could be read, which is not the same as the empty password of
        // an empty file. The limit counts the raw bytes: 64 KiB passes, but one line end more is
        // refused, though stripping it would bring the text back within the limit.
        std::optional<std::string> password;
    } rows[] = {
        {"as it is", "s3cret", "s3cret"},
        {"one LF less", "s3cret\n", "s3cret"},
        {"one CR LF less", "s3cret\r\n", "s3cret"},
        {"only one line end less", "s3cret\n\n", "s3cret\n"},
        {"blanks kept", " s3 cret \n", " s3 cret "},
        {"empty", "", ""},
        {"64 KiB", std::string(kSecretFileLimit, 'p'), std::string(kSecretFileLimit, 'p')},
        {"a byte more, its line end included", std::string(kSecretFileLimit, 'p') + "\n",
         std::nullopt},
    };
    test::TempDir dir("quorvel-password");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        // A name the system's narrow code page may not hold.
        const std::filesystem::path file = dir.path() / std::filesystem::path(u8"パスワード.txt");
        // Binary mode keeps Windows from turning LF into CR LF, and truncating clears the row
        // before, as all rows share one file. The stream is a temporary, so it is closed, and its
        // text written out, before the file is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << row.content;
        EXPECT_EQ(readSecretFile(file), row.password);
    }
    EXPECT_EQ(readSecretFile(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(readSecretFile(dir.path()), std::nullopt) << "a folder";
}

TEST(MqttSettings, APasswordFileThatIsAPipeIsNotWaitedOn) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipe at a file's path";
#else
    test::TempDir dir("quorvel-password");
    const std::string fifo = dir.file("fifo");
    // The owner may read the pipe, so the refusal below is not just a matter of permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readSecretFile(fifo), std::nullopt);  // a blocking open would never return
#endif
}

TEST(MqttLines, InTheArchiveFailureForm) {
    struct Row {
        // Problem, error number and place. What the number means depends on the problem: for
        // SpoolDropped it is the bound of 100, for a failed connection the system's error. 111 has
        // words of its own, 113 has none and is shown as a number.
        BrokerReport report;
        std::string line;
    } rows[] = {
        {{BrokerProblem::Refused, 111, "mqtt://127.0.0.1:1883"},
         "ブローカーへの送信に失敗しました：接続できません：mqtt://127.0.0.1:1883：接続を拒否されました"},
        {{BrokerProblem::Credentials, 4, "mqtt://b:1883"},
         "ブローカーへの送信に失敗しました：ログインできません：mqtt://b:1883：ユーザー名またはパスワードが違います"},
        {{BrokerProblem::Certificate, 0, "mqtts://b:8883"},
         "ブローカーへの送信に失敗しました：証明書を検証できません：mqtts://b:8883：ブローカーの証明書が信頼できません"},
        {{BrokerProblem::SpoolDropped, 100, "/s/quorvel/mqtt/st"},
         "ブローカーへの送信に失敗しました：送信待ちが上限に達しました：/s/quorvel/mqtt/st：古いものから削除します(上限 100 件)"},
        {{BrokerProblem::Unreachable, 113, "mqtt://b:1883"},
         "ブローカーへの送信に失敗しました：接続できません：mqtt://b:1883：エラー番号113"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // The rows leave out the CR LF that ends each log line.
        EXPECT_EQ(utf8FromCp932(brokerFailureLine(row.report)), row.line + "\r\n");
    }
}

#if defined(QUORVEL_HAVE_MQTT)
// A broker that answers a connection with a refusal: our words for what to mend, and the client
// library's own text of the broker's code beside them (a code of its own for each refusal, an
// unknown one named as such), never a bare number.
TEST(MqttLines, TheBrokersRefusalInTheLibrarysWordsToo) {
    const std::string failed = "ブローカーへの送信に失敗しました：";
    struct Row {
        int code;
        BrokerProblem problem;
        std::string line;
    } rows[] = {
        {1, BrokerProblem::Refused,
         failed + "接続できません：mqtt://b:1883：接続を拒否されました"
                  "(Connection Refused: unacceptable protocol version.)"},
        {2, BrokerProblem::Refused,
         failed + "接続できません：mqtt://b:1883：接続を拒否されました"
                  "(Connection Refused: identifier rejected.)"},
        {3, BrokerProblem::Refused,
         failed + "接続できません：mqtt://b:1883：接続を拒否されました"
                  "(Connection Refused: broker unavailable.)"},
        {4, BrokerProblem::Credentials,
         failed + "ログインできません：mqtt://b:1883：ユーザー名またはパスワードが違います"
                  "(Connection Refused: bad user name or password.)"},
        {5, BrokerProblem::NotAuthorized,
         failed + "ログインできません：mqtt://b:1883：ユーザー名かパスワードが違うか、"
                  "接続を許可されていません(Connection Refused: not authorised.)"},
        {6, BrokerProblem::Refused,
         failed + "接続できません：mqtt://b:1883：接続を拒否されました"
                  "(Connection Refused: unknown reason.)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // The report must carry more than problem, code and URL: the table above builds code 4 by
        // hand and gets no text in brackets, while the one made here does.
        const BrokerReport report = connackRefusal(row.code, "mqtt://b:1883");
        EXPECT_EQ(report.problem, row.problem);
        EXPECT_EQ(report.error, row.code);
        EXPECT_EQ(utf8FromCp932(brokerFailureLine(report)), row.line + "\r\n");
    }
}
#endif

}  // namespace
}  // namespace quorvel
