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

}  // namespace quorvel
