#pragma once
// Texts every screen shares.

// The application's name: the caption of message boxes that name no caption of their own.
inline constexpr const char* kAppName = "QRVミルファ";
// What a screen shows while the card reader is not available.
inline constexpr const char* kReaderErrorText = "エラーが発生しています。再起動してください";
