#pragma once

#include <QStringList>

class QWidget;

// Every text shown by root or a widget inside it that its widget cannot show whole at its
// current size and font, one "object name: text" each. Text areas wrap and scroll, so they
// are left out.
QStringList clipped_texts(const QWidget* root);

// Makes the texts drawn and measured with the glyph widths of the desktops the window runs on.
// Call before the window is made. Only Qt's offscreen platform on Windows needs it: it draws
// with FreeType at full hinting, which no Windows desktop does (they draw with GDI or
// DirectWrite), rounding every glyph's advance to whole pixels; the slight hinting of the Linux
// desktops (fontconfig's default) keeps the widths the fonts design.
void use_desktop_font_hinting();
