#pragma once

#include <QStringList>

class QWidget;

// Every text shown by root or a widget inside it that its widget cannot show whole at its
// current size and font, one "object name: text" each. Text areas wrap and scroll, so they
// are left out.
QStringList clipped_texts(const QWidget* root);

// Draws and measures the application's texts, in widgets made before or after, with the glyph
// widths that desktops give them. Only Qt's offscreen platform on Windows needs it: it draws
// with FreeType at full hinting, rounding every glyph's advance to whole pixels, which no
// Windows desktop does (they draw with GDI or DirectWrite); the Linux runs measure with
// fontconfig's slight hinting, which keeps the widths the fonts design.
void use_desktop_font_hinting();
