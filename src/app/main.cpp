#include <QApplication>

#include "app/mywindow.h"
#include "app/toolkit_translation.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The desktop entry's name (packaging/), so docks and task bars show its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    install_toolkit_translation(app);
    MyWindow window;
    window.show();
    return app.exec();
}
