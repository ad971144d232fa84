#include "ui/templates.h"

#include <string>

#include "ui/resource.h"

namespace quorvel {

namespace {
using K = ControlKind;
// Every push button of both dialogs can be reached with Tab.
constexpr unsigned kButton = kTabStop;
// No style bits: the control neither starts a group nor asks for a Tab stop. Group boxes and the
// two edge radio buttons use it as well as static texts.
constexpr unsigned kPlainStatic = 0;
}  // namespace

const DialogTemplate& mainDialogTemplate() {
    static const DialogTemplate t{
        IDD_QUORVEL_DIALOG,
        "DC電圧の異常検出（高速版）",
        287,
        292,
        "MS UI Gothic",
        9,
        kPopup | kVisible | kModalFrame | kCaption | kSysMenu | kMinimizeBox | kAppWindow,
        {
            {K::PushButton, IDC_INITIALIZE, "初期化処理", 18, 54, 66, 18, kButton},
            {K::PushButton, IDC_FREE_RUN, "フリーラン", 18, 102, 66, 18, kButton},
            {K::Static, IDC_STATIC, "デバイス名", 18, 18, 30, 8, kPlainStatic},
            {K::Edit, IDC_DEVICE_NAME, "", 18, 30, 66, 14, kBorder | kAutoHScroll | kTabStop},
            {K::PushButton, IDC_LIMIT_ALARM, "リミット・アラーム設定", 18, 78, 66, 18, kButton},
            {K::PushButton, IDC_STOP, "動作停止", 18, 150, 66, 18, kButton},
            {K::PushButton, IDC_INSPECT, "検査開始", 18, 126, 66, 18, kButton},
            {K::PushButton, IDC_EXIT, "終了", 18, 174, 66, 18, kButton},
            {K::Static, IDC_PLOT, "", 102, 42, 126, 138, kWhiteRect | kClientEdge},
            {K::Static, IDC_STATIC, "上限値", 234, 30, 22, 8, kPlainStatic},
            {K::Static, IDC_UPPER_LABEL, "10.000V", 234, 42, 24, 8, kPlainStatic},
            {K::Static, IDC_STATIC, "下限値", 234, 168, 22, 8, kPlainStatic},
            {K::Static, IDC_LOWER_LABEL, "-10.000V", 234, 180, 27, 8, kPlainStatic},
            {K::Static, IDC_STATIC, "ステータス：", 102, 186, 30, 8, kPlainStatic},
            {K::Static, IDC_STATUS, "リミット範囲内", 138, 186, 90, 8, kPlainStatic},
            {K::Edit, IDC_LOG, "", 18, 210, 246, 66,
             kMultiLine | kVScroll | kBorder | kAutoHScroll | kTabStop},
        },
        // Each field and value is named by the caption beside it; the plot and the log have
        // none, so they carry names of their own. The status line announces each change: the
        // inspection's at once, free run's politely (its texts change with the signal); the log
        // announces what each command adds.
        {
            {.id = IDC_DEVICE_NAME, .labelledBy = "デバイス名"},
            {.id = IDC_PLOT,
             .name = "波形",
             .description = "上限値 {" + std::to_string(IDC_UPPER_LABEL) + "}、下限値 {" +
                            std::to_string(IDC_LOWER_LABEL) + "}"},
            {.id = IDC_UPPER_LABEL, .labelledBy = "上限値"},
            {.id = IDC_LOWER_LABEL, .labelledBy = "下限値"},
            {.id = IDC_STATUS,
             .labelledBy = "ステータス：",
             .live = true,
             .assertive = {"リミット範囲内", "リミットオーバー"}},
            {.id = IDC_LOG, .name = "動作ログ", .announceAdditions = true},
        },
    };
    return t;
}

const DialogTemplate& configDialogTemplate() {
    static const DialogTemplate t{
        IDD_CONFIG_DIALOG,
        "リミット・アラーム設定",
        286,
        238,
        "MS Shell Dlg",
        8,
        kPopup | kVisible | kModalFrame | kCaption | kSysMenu,
        {
            {K::DefPushButton, IDOK, "OK", 162, 210, 50, 14, kButton},
            {K::PushButton, IDCANCEL, "キャンセル", 216, 210, 50, 14, kButton},
            {K::GroupBox, IDC_STATIC, "リミット設定", 18, 60, 246, 42, kPlainStatic},
            {K::Static, IDC_STATIC, "上限値", 36, 84, 25, 8, kPlainStatic},
            {K::Edit, IDC_UPPER_LIMIT, "", 66, 78, 48, 14, kBorder | kAutoHScroll | kTabStop},
            {K::Static, IDC_STATIC, "V", 120, 84, 8, 8, kPlainStatic},
            {K::Static, IDC_STATIC, "下限値", 150, 84, 25, 8, kPlainStatic},
            {K::Edit, IDC_LOWER_LIMIT, "", 180, 78, 48, 14, kBorder | kAutoHScroll | kTabStop},
            {K::Static, IDC_STATIC, "V", 234, 84, 8, 8, kPlainStatic},
            {K::Trackbar, IDC_PRETRIGGER_SLIDER, "", 90, 30, 90, 15, kNoTicks | kTabStop},
            {K::GroupBox, IDC_STATIC, "トリガ設定", 18, 12, 246, 42, kPlainStatic},
            {K::Static, IDC_STATIC, "プリトリガ", 30, 30, 28, 8, kPlainStatic},
            {K::Static, IDC_STATIC, "ポストトリガ", 186, 30, 36, 8, kPlainStatic},
            {K::GroupBox, IDC_STATIC, "アラーム設定", 18, 108, 246, 90, kPlainStatic},
            {K::AutoCheckBox, IDC_ALARM_OUTPUT, "アラーム出力を行う", 36, 126, 75, 10, kTabStop},
            {K::Static, IDC_STATIC, "デジタル出力ビット", 36, 150, 58, 8, kPlainStatic},
            {K::Edit, IDC_ALARM_BIT, "", 102, 144, 40, 14, kBorder | kAutoHScroll | kTabStop},
            // The radio group starts here, so the two edge buttons form one group.
            {K::Static, IDC_STATIC, "エッジ", 36, 168, 18, 8, kGroup},
            {K::AutoRadioButton, IDC_EDGE_RISING, "立ち上がり", 102, 168, 50, 10, kPlainStatic},
            {K::AutoRadioButton, IDC_EDGE_FALLING, "立ち下がり", 162, 168, 50, 10, kPlainStatic},
            {K::Static, IDC_PRETRIGGER_LABEL, "100%", 66, 30, 24, 8, kPlainStatic},
            {K::Static, IDC_POSTTRIGGER_LABEL, "100%", 228, 30, 24, 8, kPlainStatic},
        },
        // The slider stands after the limits in the template, not after its caption, and the
        // two share labels read alike: their descriptions tell them apart (a caption names one
        // control only, here the slider). The limits' unit is their description; エッジ labels
        // both radio buttons of its group. The group boxes read as panels holding what they
        // enclose.
        {
            {.id = IDC_UPPER_LIMIT, .labelledBy = "上限値", .description = "V"},
            {.id = IDC_LOWER_LIMIT, .labelledBy = "下限値", .description = "V"},
            {.id = IDC_PRETRIGGER_SLIDER, .labelledBy = "プリトリガ"},
            {.id = IDC_PRETRIGGER_LABEL, .description = "プリトリガ"},
            {.id = IDC_POSTTRIGGER_LABEL, .description = "ポストトリガ"},
            {.id = IDC_ALARM_BIT, .labelledBy = "デジタル出力ビット"},
            {.id = IDC_EDGE_RISING, .labelledBy = "エッジ"},
            {.id = IDC_EDGE_FALLING, .labelledBy = "エッジ"},
        },
    };
    return t;
}

}  // namespace quorvel
