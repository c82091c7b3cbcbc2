#pragma once
// The program's Japanese look: Qt's own Japanese texts for standard buttons and dialogs
// (qt6-translations-l10n) and the application font Noto Sans CJK JP (fonts-noto-cjk), so that kanji
// take their Japanese forms, not the Chinese ones a CJK fallback font may pick.

class QApplication;

// Installs both on `app`; what is not installed on this machine is left out. Answers whether the
// Japanese font was found.
bool ApplyJapaneseLook(QApplication& app);
