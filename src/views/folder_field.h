#pragma once

#include <QString>

class QLineEdit;
class QPushButton;

// Makes the read-only field that shows the download folder look read-only, and pressing it (a
// click, or Space or Enter while it has the focus) press chooser, the button that opens the
// folder chooser.
void open_chooser_from_field(QLineEdit* field, QPushButton* chooser);

// The placeholder of an empty field: text where it fits, elided in the middle where it does not.
void show_placeholder(QLineEdit* field, const QString& text);
