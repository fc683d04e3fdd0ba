#include <QApplication>

#include "app/mywindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The desktop entry's name (packaging/), so docks and task bars show its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    MyWindow window;
    window.show();
    return app.exec();
}
