#include "desktop/screen_scaling.h"

#include <QGuiApplication>

void enable_screen_scaling() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The default rounds 1.5 up to 2 and 1.25 down to 1; the form is drawn for any factor.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}
