/*
 * Maps result codes to Japanese texts kept in UTF-8 and turns them into CP932 for the caller's
 * fixed-size buffer. cp932Text builds on utf8Text, adds any detail, and converts and cuts only as
 * the last step.
 */
#include "device/error_codes.h"

#include <array>
#include <utility>

#include "device/cp932.h"
#include "platform/text_codec.h"

namespace quorvel::aio_error {

namespace {

// The count must follow the entries: one too many does not compile, while a missing one leaves a
// zero code with an empty text at the end.
constexpr std::array<std::pair<std::int32_t, std::string_view>, 29> kTexts{{
    {kSuccess, "正常終了しました。"},
    {kDeviceNotFound, "指定された名前のデバイスが見つかりません。デバイス名を確認してください。"},
    {kInvalidId, "デバイスIDが不正です。デバイスが初期化されていないか、既に終了しています。"},
    {kNoFreeId, "これ以上デバイスを開けません。空いているデバイスIDがありません。"},
    {kNullArgument, "引数に渡されたポインタがNULLです。"},
    {kSignalSetting, "信号の設定(QUORVEL_SIGNAL)が正しくありません。"},
    {kFaultSetting, "障害注入の設定(QUORVEL_FAULTS)が正しくありません。"},
    {kInvalidChannel, "チャネル番号が範囲外です。"},
    {kInvalidRange, "指定されたレンジはサポートされていません。"},
    {kInvalidChannelCount, "使用するチャネル数が範囲外です。"},
    {kInvalidSequence, "チャネル変換順序の番号が範囲外です。"},
    {kInvalidMemoryType, "指定されたメモリ形式はサポートされていません。"},
    {kInvalidClock, "サンプリングクロックが設定できる範囲の外です。"},
    {kInvalidStopTrigger, "指定された停止条件はサポートされていません。"},
    {kInvalidOutRangeMode, "範囲外停止の判定方法の指定が正しくありません。"},
    {kInvalidDelay, "停止条件成立後のサンプル数が範囲外です。"},
    {kInvalidEventMask, "イベント要因にサポートされていないビットが含まれています。"},
    {kNoEventWindow, "イベントを通知するウィンドウが指定されていません。"},
    {kInvalidBit, "出力ビットの番号が範囲外です。"},
    {kInvalidLevel, "出力レベルには0か1を指定してください。"},
    {kInvalidCount, "取得するサンプル数に負の値が指定されました。"},
    {kAlreadySampling, "サンプリング中のため実行できません。先に停止してください。"},
    {kUnknownDriver, "ドライバの設定(QUORVEL_DRIVER)が正しくありません。"},
    {kInputDriverNotFound, "sigrokにその名前のドライバがありません。"},
    {kInputNotFound, "sigrokのデバイスが見つかりません。"},
    {kInputOption, "デバイスの設定項目が正しくありません。"},
    {kInputNoAnalogChannel, "このデバイスでは取り込めません。"},
    {kInputFailed, "sigrokの処理に失敗しました。"},
    {kSamplesLost, "サンプルが途中で失われました。取り込んだデータは使えません。"},
}};

}  // namespace

// The views refer to string literals, so they stay valid for the whole run.
std::string_view utf8Text(std::int32_t code) {
    for (const auto& [c, text] : kTexts) {
        if (c == code) return text;
    }
    return {};
}

std::string cp932Text(std::int32_t code, std::string_view detailUtf8) {
    std::string utf8;
    const std::string_view known = utf8Text(code);
    // Empty means unknown here, so a table entry needs a non-empty text. An unknown code drops the
    // detail and shows its number instead.
    if (known.empty()) {
        utf8 = "エラーコード" + std::to_string(code) + "は不明なコードです。";
    } else {
        utf8 = known;
        if (!detailUtf8.empty()) {
            utf8 += "：";
            utf8 += detailUtf8;
        }
    }
    // Cut after conversion, because the limit counts CP932 bytes: 100 kanji take 300 bytes in
    // UTF-8 but 200 in CP932, and fit. The limit is 256 − 1 = 255, leaving room for the NUL; an
    // overlong text loses the end of its detail first.
    return truncateCp932(cp932FromUtf8(utf8), kErrorTextSize - 1);
}

}  // namespace quorvel::aio_error
