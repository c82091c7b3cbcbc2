#pragma once
// ScreenCode: what a screen returns to name the next one; the router (app/) maps each to a screen.

namespace ScreenCode {
inline constexpr int CardWait = -1;
inline constexpr int Top = -2;
inline constexpr int MessageCheck = -3;
inline constexpr int MessageWrite = -4;
inline constexpr int SentMessages = -5;
inline constexpr int AdminMenu = -6;
inline constexpr int UserRegist = -7;
inline constexpr int UserDelete = -8;
inline constexpr int UserSelect = -9;
inline constexpr int UserChange = -10;
inline constexpr int MailEnv = -20;
inline constexpr int MailNotify = -21;
inline constexpr int Option = -22;
inline constexpr int MailError = -23;
inline constexpr int SimpleMain = -50;
inline constexpr int End = -100;
}  // namespace ScreenCode
