// The engine's own texts, as CP932 bytes, converted once.
#pragma once

#include <string>

namespace quorvel {

struct EngineTexts {
    std::string initialized1;  // "デバイス\""  + name + initialized2
    std::string initialized2;  // "\"の初期化処理が正常終了しました。\r\n"
    std::string freeRunStarted;
    std::string inspectionStarted;
    std::string stopped;
    std::string freeRunStatus;
    std::string freeRunBelowStatus;
    std::string freeRunAboveStatus;
    std::string inRangeStatus;
    std::string limitOver;
    std::string limitOverStatus;
    std::string cannotCreateFile;
    std::string captureHeader;  // the header's fixed part, before the index
    std::string settingsDone;
    std::string errorFunction1;  // "関数\"" + name + errorFunction2
    std::string errorFunction2;
    std::string errorCode;    // "エラーコード:" + code + "\r\n"
    std::string errorText;    // "エラー内容：" + text + "\r\n"
    std::string noErrorText;  // the third line's text when the driver gives none
    std::string crlf;
};

const EngineTexts& engineTexts();

// The capture archive's failure line: failed + step + "：" + path + "：" + reason + "\r\n".
struct ArchiveTexts {
    std::string failed;      // "アーカイブの保存に失敗しました："
    std::string separator;   // "："
    std::string folderStep;  // the folder could not be created
    std::string csvStep;     // the copy of the capture file could not be written
    std::string pngStep;     // the picture could not be written
    std::string indexStep;   // index.csv could not be appended to
    std::string removeStep;  // an old capture could not be removed
    std::string badKeep1;  // "保存数の設定(QUORVEL_ARCHIVE_KEEP)が正しくありません：\"" + text
    std::string badKeep2;  // "\"。古い記録は削除しません\r\n"
    std::string noSpace;
    std::string denied;
    std::string readOnly;
    std::string notFolder;
    std::string isFolder;
    std::string notFound;
    std::string ioError;
    std::string noPicture;    // the picture could not be encoded
    std::string errorNumber;  // "エラー番号" + errno
    // Picture caption parts.
    std::string values;        // "値 " + count + valuesCount
    std::string valuesCount;   // "個"
    std::string minimum;       // "最小 "
    std::string maximum;       // "最大 "
    std::string preTrigger;    // "プリトリガ "
    std::string samplePeriod;  // "サンプル周期 " + microseconds
    std::string microseconds;  // "μs"
    std::string device;  // "デバイス " + the device string + driverOpen + driver + driverClose
    std::string driverOpen;   // "（"
    std::string driverClose;  // "）"
    std::string timeAxis;     // "ms（トリガ＝0）"
    // More causes of a failure, each with its text.
    std::string exists;       // a file of that name is there already
    std::string notEmpty;     // a folder that holds files stands there
    std::string linkLoop;     // too many symbolic links
    std::string notRegular;   // a FIFO, socket or device stands there
    std::string linkRefused;  // a symbolic link stands where the archive keeps its own file
    std::string busy;         // in use
    std::string tooManyOpen;  // too many open files
    std::string nameTooLong;
    std::string otherError;   // "システムのエラーです（エラー番号" + number + otherErrorEnd
    std::string otherErrorEnd;
    std::string skipped;      // "（以後この記録は飛ばします）" after a removal that failed
    // The picture's limits and what the block crossed.
    std::string upperLimit;         // "上限値"
    std::string lowerLimit;         // "下限値"
    std::string upperOver;          // "上限値オーバー"
    std::string lowerOver;          // "下限値オーバー"
    std::string bothOver;           // "・" between the two when the block leaves both ways
    std::string firstOutside;       // "範囲外の最初の値 " + ms + "ms（トリガから）"
    std::string firstOutsideEnd;    // "ms（トリガから）"
    std::string firstOutsideIndex;  // "範囲外の最初の値 サンプル " + index, without a period
    std::string noneOutside;        // "範囲外の値はありません"
    // The session file for sigrok's viewers.
    std::string sessionStep;        // "セッションファイルを書き込めません"
    std::string sessionNoModule;    // libsigrok lacks the output module
    std::string sessionRefused;     // libsigrok's module refused or failed
};
const ArchiveTexts& archiveTexts();

// The broker's lines, in the archive failure line's form: failed + step + "：" + the broker's URL
// or the spool's folder + "：" + reason + "\r\n"; and the settings line: badSetting + variable +
// "：" + ("\"" + value + "\"：")? + reason + notSent.
struct BrokerTexts {
    std::string failed;        // "ブローカーへの送信に失敗しました："
    std::string connectStep;   // the connection could not be made
    std::string loginStep;     // the broker refused the user
    std::string tlsStep;       // the broker's certificate was not accepted
    std::string lostStep;      // a connection that was up ended
    std::string spoolStep;     // a message could not be kept on disk
    std::string fullStep;      // the spool was full
    std::string damagedStep;   // a spooled file was not a message
    std::string refused;
    std::string hostNotFound;
    std::string noAnswer;
    std::string badLogin;
    std::string notAuthorized;  // MQTT 3.1.1 brokers (mosquitto) say this for a wrong password too
    std::string badCertificate;
    std::string caUnreadable;
    std::string closed;
    std::string droppedOldest1;  // "古いものから削除します(上限 " + N + droppedOldest2
    std::string droppedOldest2;  // " 件)"
    std::string damaged;         // "*.bad に移しました"
    std::string refusedStep;     // the broker's library refused a spooled message
    std::string refusedMessage;  // "送れないメッセージです。*.bad に移しました"
    std::string busyStep;        // another program holds the spool folder
    std::string busy;            // why this program has no broker link
    std::string badHeartbeat;    // "。既定の 60 秒で続けます\r\n"
    std::string badSetting;      // "ブローカーの設定が正しくありません："
    std::string notSent;         // "。ブローカーには送りません\r\n"
    std::string badKeep;         // "。既定の 10000 件で続けます\r\n"
    std::string badUrlScheme;
    std::string badUrlHost;
    std::string badUrlPort;
    std::string urlUserInfo;
    std::string badUrlPath;
    std::string nameEmpty;
    std::string nameEmptyLevel;
    std::string nameWildcard;
    std::string nameSlash;
    std::string nameReserved;
    std::string nameControl;
    std::string nameNotUtf8;
    std::string nameTooLong;
    std::string noHostName;
    std::string passwordWithoutUser;
    std::string passwordUnreadable;
    std::string caWithoutTls;
    std::string badKeepValue;
    std::string badHeartbeatValue;  // "1 から 86400 までの整数ではありません"
    std::string noSpoolFolder;
    std::string notBuiltIn;
};
const BrokerTexts& brokerTexts();
// The unattended watch: the command run per limit-over, the re-arm, the title's count. A command's
// failure line has the archive failure line's form: failed + step + "：" + command + "：" + reason
// + "\r\n", the reason ending in the limit-over's number.
struct UnattendedTexts {
    std::string failed;        // "リミットオーバー時のコマンドに失敗しました："
    std::string startStep;     // no shell, or the shell found no such command
    std::string exitStep;      // it ended with a status other than 0, or by a signal
    std::string timeoutStep;   // it was still running at the time limit and was ended
    std::string dropStep;      // too many limit-overs waiting: the oldest one's run is dropped
    std::string errorNumber;   // "エラー番号 " + errno
    std::string exitCode;      // "終了コード " + status
    std::string signal;        // "シグナル " + number
    std::string timeLimit1;    // "制限時間 " + seconds + timeLimit2
    std::string timeLimit2;    // "秒"
    std::string queueFull1;    // "待ちが " + bound + queueFull2
    std::string queueFull2;    // "件を超えました"
    std::string nth1;          // "（" + count + nth2
    std::string nth2;          // "件目）"
    std::string badTimeout1;   // "...(QUORVEL_ON_LIMIT_OVER_TIMEOUT)が正しくありません：\"" + text
    std::string badTimeout2;   // "\"。30秒とします\r\n"
    std::string badRearm1;     // "再検査の設定(QUORVEL_REARM)が正しくありません：\"" + text
    std::string badRearm2;     // "\"。再検査はしません\r\n"
    std::string titleCount1;   // " - " + count + titleCount2
    std::string titleCount2;   // " 件"
};
const UnattendedTexts& unattendedTexts();

// A station's start settings: bad1 + variable + bad2 + text + bad3 + reason + kept1 + default +
// kept2; QUORVEL_START: badStart1 + text + badStart2.
struct StationTexts {
    std::string bad1;        // "起動時の設定("
    std::string bad2;        // ")が正しくありません：\""
    std::string bad3;        // "\"："
    std::string kept1;       // "。既定の "
    std::string kept2;       // " のままにします\r\n"
    std::string notNumber;   // not a number, as the limit fields read it
    std::string notInteger;  // not a 16-bit integer, as the bit field reads it
    std::string notShare;    // not an integer 0-100, the slider's range
    std::string notOnOff;
    std::string notEdge;
    std::string badStart1;   // "自動開始の設定(QUORVEL_START)が正しくありません：\"" + text
    std::string badStart2;   // "\"：inspect か freerun です。自動では開始しません\r\n"
};
const StationTexts& stationTexts();

}  // namespace quorvel
