/*
 * Builds the engine's log and status texts on first use and hands out one shared, read-only set.
 */
#include "engine/texts.h"

#include "platform/text_codec.h"

namespace quorvel {

const EngineTexts& engineTexts() {
    // The values are matched to the fields by position: a new text must go in at its field's place
    // in EngineTexts.
    static const EngineTexts t{
        J("デバイス\""),
        J("\"の初期化処理が正常終了しました。\r\n"),
        J("フリーランを開始します\r\n"),
        J("検査を開始します\r\n"),
        J("動作を停止します\r\n"),
        J("フリーランモード"),
        J("フリーランモード(下限値オーバー)"),
        J("フリーランモード(上限値オーバー)"),
        J("リミット範囲内"),
        J("リミットオーバーが発生しました\r\n"),
        J("リミットオーバー"),
        J("ファイルの作成ができません。\r\n"),
        J("ポストトリガ開始位置："),
        J("リミット・アラーム設定が正常終了しました。\r\n"),
        J("関数\""),
        J("\"でエラーが発生しました。\r\n"),
        J("エラーコード:"),
        J("エラー内容："),
        J("ドライバからエラーの説明が得られませんでした"),
        "\r\n",
    };
    return t;
}

}  // namespace quorvel
