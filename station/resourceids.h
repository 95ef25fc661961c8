#pragma once
// Resource and control ids of the station's dialogs.

namespace corvel {

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_CORVEL_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

inline constexpr int IDC_BTN_RUN = 1000;
inline constexpr int IDC_PROGRESS = 1001;
inline constexpr int IDC_LIST_LOG = 1002;
inline constexpr int IDC_STATIC_STATUS = 1004;
inline constexpr int IDC_COMBO_PORT = 1005;
inline constexpr int IDC_LOGO1 = 1007;
inline constexpr int IDC_LOGO2 = 1008;
inline constexpr int IDC_LOGO3 = 1009;

inline constexpr int IDC_ABOUT_INFO = 1074;
inline constexpr int IDC_ABOUT_VERSION = 1115;
inline constexpr int IDC_ABOUT_YEARS = 1116;

// System command that opens the About box (its low four bits are free).
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

}  // namespace corvel
