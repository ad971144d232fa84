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
};
const ArchiveTexts& archiveTexts();

}  // namespace quorvel
