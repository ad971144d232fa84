/*
 * Holds the Japanese wording of the log lines, status texts and labels in five constant tables,
 * one behind each function. Callers join the pieces around names, numbers and reasons, so the
 * spaces, quotes, brackets and line ends inside a piece are part of the format: stationStart, for
 * one, adds none of its own. Changing the edge of one piece means checking the piece that comes
 * after it.
 */
#include "engine/texts.h"

#include "platform/text_codec.h"

// Each text is bound to its member by name: a text left out would be an empty line, and texts in
// another order than their members would be read by the wrong name. Both stop the build here.
#pragma GCC diagnostic error "-Wmissing-field-initializers"
#if defined(__clang__)
#pragma clang diagnostic error "-Wreorder-init-list"
#endif

namespace quorvel {

// The texts ending in CR LF close a log line; the status texts and the error labels have no line
// end, so a line that finishes with one of those needs crlf after it. initialized1 and
// initialized2 hold the two quotes around a name: with Dev1 between them they read
// デバイス"Dev1"の初期化処理が正常終了しました。
const EngineTexts& engineTexts() {
    // A local static is initialised once, when control first gets here, and other threads wait
    // until that is done. The tables below work the same way, so the references can be kept and no
    // call order is needed among the five functions.
    static const EngineTexts t{
        .initialized1 = J("デバイス\""),
        .initialized2 = J("\"の初期化処理が正常終了しました。\r\n"),
        .freeRunStarted = J("フリーランを開始します\r\n"),
        .inspectionStarted = J("検査を開始します\r\n"),
        .stopped = J("動作を停止します\r\n"),
        .freeRunStatus = J("フリーランモード"),
        .freeRunBelowStatus = J("フリーランモード(下限値オーバー)"),
        .freeRunAboveStatus = J("フリーランモード(上限値オーバー)"),
        .inRangeStatus = J("リミット範囲内"),
        .limitOver = J("リミットオーバーが発生しました\r\n"),
        .limitOverStatus = J("リミットオーバー"),
        .cannotCreateFile = J("ファイルの作成ができません。\r\n"),
        .captureHeader = J("ポストトリガ開始位置："),
        .settingsDone = J("リミット・アラーム設定が正常終了しました。\r\n"),
        .errorFunction1 = J("関数\""),
        .errorFunction2 = J("\"でエラーが発生しました。\r\n"),
        .errorCode = J("エラーコード:"),
        .errorText = J("エラー内容："),
        .noErrorText = J("ドライバからエラーの説明が得られませんでした"),
        .crlf = "\r\n",
    };
    return t;
}

// Only badKeep2 ends a line; the other pieces leave that to whoever joins them. Labels such as 値
// and 最小 carry their trailing space, and units such as 個 follow the number directly, so 1000
// values read 値 1000個. driverOpen with driverClose, and otherError with otherErrorEnd, are bracket
// pairs: using one half alone leaves a bracket open.
const ArchiveTexts& archiveTexts() {
    static const ArchiveTexts t{
        .failed = J("アーカイブの保存に失敗しました："),
        .separator = J("："),
        .folderStep = J("フォルダを作成できません"),
        .csvStep = J("CSVファイルを書き込めません"),
        .pngStep = J("画像ファイルを書き込めません"),
        .indexStep = J("索引ファイルに追記できません"),
        .removeStep = J("古い記録を削除できません"),
        .badKeep1 = J("保存数の設定(QUORVEL_ARCHIVE_KEEP)が正しくありません：\""),
        .badKeep2 = J("\"。古い記録は削除しません\r\n"),
        .noSpace = J("ディスクの空きがありません"),
        .denied = J("アクセスが拒否されました"),
        .readOnly = J("読み取り専用です"),
        .notFolder = J("フォルダではありません"),
        .isFolder = J("同じ名前のフォルダがあります"),
        .notFound = J("見つかりません"),
        .ioError = J("入出力エラーです"),
        .noPicture = J("画像を作成できません"),
        .errorNumber = J("エラー番号"),
        .values = J("値 "),
        .valuesCount = J("個"),
        .minimum = J("最小 "),
        .maximum = J("最大 "),
        .preTrigger = J("プリトリガ "),
        .samplePeriod = J("サンプル周期 "),
        .microseconds = J("μs"),
        .device = J("デバイス "),
        .driverOpen = J("（"),
        .driverClose = J("）"),
        .timeAxis = J("ms（トリガ＝0）"),
        .exists = J("同じ名前のファイルがあります"),
        .notEmpty = J("空でないフォルダがあります"),
        .linkLoop = J("シンボリックリンクが多すぎます"),
        .notRegular = J("通常のファイルではありません"),
        .linkRefused = J("シンボリックリンクは使えません"),
        .busy = J("使用中です"),
        .tooManyOpen = J("開いているファイルが多すぎます"),
        .nameTooLong = J("名前が長すぎます"),
        .otherError = J("システムのエラーです（エラー番号"),
        .otherErrorEnd = J("）"),
        .skipped = J("（以後この記録は飛ばします）"),
        .upperLimit = J("上限値"),
        .lowerLimit = J("下限値"),
        .upperOver = J("上限値オーバー"),
        .lowerOver = J("下限値オーバー"),
        .bothOver = J("・"),
        .firstOutside = J("範囲外の最初の値 "),
        .firstOutsideEnd = J("ms（トリガから）"),
        .firstOutsideIndex = J("範囲外の最初の値 サンプル "),
        .noneOutside = J("範囲外の値はありません"),
        .sessionStep = J("セッションファイルを書き込めません"),
        .sessionNoModule = J("sigrok の出力モジュール srzip がありません"),
        .sessionRefused = J("sigrok の出力モジュールが書き込めませんでした"),
    };
    return t;
}

// badHeartbeat, notSent and badKeep begin with the full stop and end with CR LF, so the reasons
// placed before them must have neither at their end. The 60 seconds and 10000 messages named here
// are plain text, not taken from kDefaultHeartbeatSeconds and kDefaultSpoolKeep, and have to be
// changed together with those constants. The limit goes between droppedOldest1 and droppedOldest2:
// 10000 gives 古いものから削除します(上限 10000 件).
const BrokerTexts& brokerTexts() {
    static const BrokerTexts t{
        .failed = J("ブローカーへの送信に失敗しました："),
        .connectStep = J("接続できません"),
        .loginStep = J("ログインできません"),
        .tlsStep = J("証明書を検証できません"),
        .lostStep = J("接続が切れました"),
        .spoolStep = J("送信待ちを保存できません"),
        .fullStep = J("送信待ちが上限に達しました"),
        .damagedStep = J("送信待ちのファイルが壊れています"),
        .refused = J("接続を拒否されました"),
        .hostNotFound = J("ホストが見つかりません"),
        .noAnswer = J("応答がありません"),
        .badLogin = J("ユーザー名またはパスワードが違います"),
        .notAuthorized = J("ユーザー名かパスワードが違うか、接続を許可されていません"),
        .badCertificate = J("ブローカーの証明書が信頼できません"),
        .caUnreadable = J("認証局のファイルを読めません"),
        .closed = J("ブローカーが接続を閉じました"),
        .droppedOldest1 = J("古いものから削除します(上限 "),
        .droppedOldest2 = J(" 件)"),
        .damaged = J("*.bad に移しました"),
        .refusedStep = J("送信待ちのメッセージを送れません"),
        .refusedMessage = J("ブローカーが受け付けないメッセージです。*.bad に移しました"),
        .busyStep = J("送信待ちのフォルダを使えません"),
        .busy = J("同じ局名とトピックの別のプログラムが使っています。このプログラムはブローカーに接続しません"),
        .badHeartbeat = J("。既定の 60 秒で続けます\r\n"),
        .badSetting = J("ブローカーの設定が正しくありません："),
        .notSent = J("。ブローカーには送りません\r\n"),
        .badKeep = J("。既定の 10000 件で続けます\r\n"),
        .badUrlScheme = J("mqtt:// か mqtts:// で始まっていません"),
        .badUrlHost = J("ホスト名が正しくありません"),
        .badUrlPort = J("ポート番号が正しくありません(1-65535)"),
        .urlUserInfo = J("URL にユーザー名やパスワードは書けません(QUORVEL_MQTT_USER と QUORVEL_MQTT_PASSWORD_FILE を使ってください)"),
        .badUrlPath = J("URL にパスや問い合わせは書けません"),
        .nameEmpty = J("空です"),
        .nameEmptyLevel = J("空の階層があります"),
        .nameWildcard = J("ワイルドカード(+ #)は使えません"),
        .nameSlash = J("/ は使えません"),
        .nameReserved = J("$ で始まる名前はブローカー専用です"),
        .nameControl = J("制御文字は使えません"),
        .nameNotUtf8 = J("UTF-8 ではありません"),
        .nameTooLong = J("長すぎます"),
        .noHostName = J("ホスト名を取得できません(QUORVEL_STATION を設定してください)"),
        .passwordWithoutUser = J("QUORVEL_MQTT_USER がありません"),
        .passwordUnreadable = J("パスワードのファイルを読めません"),
        .caWithoutTls = J("mqtts:// でなければ認証局は使われません"),
        .badKeepValue = J("1 以上の整数ではありません"),
        .badHeartbeatValue = J("1 から 86400 までの整数ではありません"),
#ifdef _WIN32
        .noSpoolFolder = J("送信待ちを保存するフォルダが決まりません(LOCALAPPDATA を設定してください)"),
#else
        .noSpoolFolder = J("送信待ちを保存するフォルダが決まりません(XDG_STATE_HOME か HOME を設定してください)"),
#endif
        .notBuiltIn = J("このビルドは MQTT に対応していません"),
    };
    return t;
}

// Numbers go between the paired pieces: 30 between timeLimit1 and timeLimit2 reads 制限時間 30秒, and 3
// between nth1 and nth2 reads （3件目）. badTimeout2 states the 30-second fallback as fixed text, so
// it has to follow any change to that value. Only badTimeout2 and badRearm2 bring their own line
// end.
const UnattendedTexts& unattendedTexts() {
    static const UnattendedTexts t{
        .failed = J("リミットオーバー時のコマンドに失敗しました："),
        .startStep = J("起動できません"),
        .exitStep = J("異常終了しました"),
        .timeoutStep = J("時間切れのため終了させました"),
        .dropStep = J("実行しません"),
        .errorNumber = J("エラー番号 "),
        .exitCode = J("終了コード "),
        .signal = J("シグナル "),
        .timeLimit1 = J("制限時間 "),
        .timeLimit2 = J("秒"),
        .queueFull1 = J("待ちが "),
        .queueFull2 = J("件を超えました"),
        .nth1 = J("（"),
        .nth2 = J("件目）"),
        .badTimeout1 = J("コマンドの制限時間の設定(QUORVEL_ON_LIMIT_OVER_TIMEOUT)が正しくありません：\""),
        .badTimeout2 = J("\"。30秒とします\r\n"),
        .badRearm1 = J("再検査の設定(QUORVEL_REARM)が正しくありません：\""),
        .badRearm2 = J("\"。再検査はしません\r\n"),
        .titleCount1 = J(" - "),
        .titleCount2 = J(" 件"),
    };
    return t;
}

// stationStart joins these with values converted to CP932, so the pieces have to be CP932 too. A
// share of 150 becomes bad1, the variable's name, bad2, 150, bad3, notShare, kept1, 50, kept2:
// 起動時の設定(QUORVEL_PRE_TRIGGER)が正しくありません："150"：0 から 100 の整数ではありません。既定の 50 のままにします. The ranges in
// notShare and notInteger repeat the bounds passed to Reader::integer and must change with them,
// as the words in notOnOff and notEdge must with those passed to Reader::choice.
const StationTexts& stationTexts() {
    static const StationTexts t{
        .bad1 = J("起動時の設定("),
        .bad2 = J(")が正しくありません：\""),
        .bad3 = J("\"："),
        .kept1 = J("。既定の "),
        .kept2 = J(" のままにします\r\n"),
        .notNumber = J("数値ではありません"),
        .notInteger = J("-32768 から 32767 の整数ではありません"),
        .notShare = J("0 から 100 の整数ではありません"),
        .notOnOff = J("on か off ではありません"),
        .notEdge = J("rising か falling ではありません"),
        .badStart1 = J("自動開始の設定(QUORVEL_START)が正しくありません：\""),
        .badStart2 = J("\"：inspect か freerun です。自動では開始しません\r\n"),
    };
    return t;
}

}  // namespace quorvel
