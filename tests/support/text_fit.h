#pragma once

#include <QStringList>

class QWidget;

// Every text shown by root or a widget inside it that its widget cannot show whole at its
// current size and font, one "object name: text" each. Text areas wrap and scroll, so they
// are left out.
QStringList clipped_texts(const QWidget* root);
