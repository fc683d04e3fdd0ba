#include "desktop/toolkit_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Built into the Windows program (CMakeLists.txt), where no Qt is installed beside it; Debian's
// qttranslations5-l10n elsewhere.
QString translations_folder() {
#ifdef Q_OS_WIN
    return QStringLiteral(":/translations");
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

}  // namespace

bool install_toolkit_translation(QCoreApplication& app) {
#ifdef Q_OS_WIN
    Q_INIT_RESOURCE(toolkit_translation);
#endif
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), translations_folder()) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
