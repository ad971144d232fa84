// Resource numbers: dialog templates, the icon and every control number of both dialogs.
#pragma once

inline constexpr unsigned IDR_MAINFRAME = 128;  // the application's icon
// The tests expect help context 0x20000 plus this number, so renumbering a dialog also changes the
// help context it asks for.
inline constexpr unsigned IDD_QUORVEL_DIALOG = 102;
inline constexpr unsigned IDD_CONFIG_DIALOG = 129;

// Main window.
inline constexpr int IDC_INITIALIZE = 1000;
inline constexpr int IDC_FREE_RUN = 1001;
inline constexpr int IDC_DEVICE_NAME = 1002;
inline constexpr int IDC_LIMIT_ALARM = 1003;
inline constexpr int IDC_STOP = 1004;
inline constexpr int IDC_INSPECT = 1005;
inline constexpr int IDC_EXIT = 1006;
inline constexpr int IDC_LOG = 1007;
inline constexpr int IDC_PLOT = 1008;
inline constexpr int IDC_UPPER_LABEL = 1009;
inline constexpr int IDC_LOWER_LABEL = 1010;
// The settings dialog continues at 1012, so none of these numbers stands for a control in both
// dialogs, and all lie clear of IDOK and IDCANCEL.
inline constexpr int IDC_STATUS = 1011;

// Limit and alarm settings.
inline constexpr int IDC_UPPER_LIMIT = 1012;
inline constexpr int IDC_LOWER_LIMIT = 1013;
inline constexpr int IDC_PRETRIGGER_SLIDER = 1014;
inline constexpr int IDC_ALARM_OUTPUT = 1015;
inline constexpr int IDC_ALARM_BIT = 1016;
inline constexpr int IDC_EDGE_RISING = 1017;
inline constexpr int IDC_EDGE_FALLING = 1018;
inline constexpr int IDC_PRETRIGGER_LABEL = 1019;
inline constexpr int IDC_POSTTRIGGER_LABEL = 1020;

// Shared by captions and group boxes, so it cannot be used to find one particular control.
inline constexpr int IDC_STATIC = -1;
