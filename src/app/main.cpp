#include <QApplication>

#include "app/mywindow.h"
#include "desktop/screen_scaling.h"
#include "desktop/termination_signals.h"
#include "desktop/toolkit_translation.h"
#include "desktop/windows_shell.h"

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    attach_parent_console();
    set_app_user_model_id(QStringLiteral(APP_ID));
#endif
    enable_screen_scaling();
    QApplication app(argc, argv);
    // The desktop entry's name (packaging/), so docks and task bars show its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    // Where the settings (the chosen folder) are kept: ~/.config/kalvora/ on Linux.
    QCoreApplication::setOrganizationName(QStringLiteral("kalvora"));
    install_toolkit_translation(app);
    MyWindow window;
    close_on_termination_signals(&window);
    window.show();
    return app.exec();
}
