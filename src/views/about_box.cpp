#include "views/about_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include "settings/build_settings.h"

QPushButton* about_button(QWidget* window, QStatusBar* bar) {
    auto* button = new QPushButton(QStringLiteral("关于"), bar);
    button->setObjectName(QStringLiteral("btn_about"));
    button->setToolTip(QStringLiteral("程序的名称与版本"));
    QObject::connect(button, &QPushButton::clicked, window, [window] {
        QMessageBox::about(
            window, QStringLiteral("关于"),
            QStringLiteral("Kalvora线上教学视频下载\n版本 %1").arg(program_version()));
    });
    return button;
}
