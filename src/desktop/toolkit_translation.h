#pragma once

class QCoreApplication;

// Installs the toolkit's own Chinese texts (standard buttons, the folder chooser) into app, so
// the dialogs around the program's Chinese texts speak Chinese too. False when the translation
// file is not installed; the dialogs then keep the toolkit's English.
bool install_toolkit_translation(QCoreApplication& app);
