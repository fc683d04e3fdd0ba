#include "views/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <array>

namespace {

constexpr qint64 kKiB = 1024;

struct ModeText {
    net::ProxyMode mode;
    const char* text;
};

// In the order the box lists them.
constexpr std::array<ModeText, 3> kModeTexts = {{
    {net::ProxyMode::System, "使用系统代理设置"},
    {net::ProxyMode::Manual, "使用以下代理服务器"},
    {net::ProxyMode::None, "不使用代理"},
}};

template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

SettingsDialog::SettingsDialog(const RunSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("dialog_settings"));
    setWindowTitle(QStringLiteral("设置"));
    keep_awake_ = named(new QCheckBox(QStringLiteral("下载时不让电脑休眠"), this), "cb_keep_awake");
    keep_awake_->setChecked(settings.keep_awake);
    speed_limit_ = named(new QSpinBox(this), "sb_speed_limit");
    speed_limit_->setRange(0, 1024 * 1024);
    speed_limit_->setSuffix(QStringLiteral(" KB/s"));
    speed_limit_->setSpecialValueText(QStringLiteral("不限速"));
    speed_limit_->setValue(int(settings.speed_limit / kKiB));
    proxy_mode_ = named(new QComboBox(this), "combox_proxy");
    for (const ModeText& mode : kModeTexts) {
        proxy_mode_->addItem(QString::fromUtf8(mode.text));
        if (mode.mode == settings.proxy.mode)
            proxy_mode_->setCurrentIndex(proxy_mode_->count() - 1);
    }
    proxy_address_ = named(new QLineEdit(settings.proxy.manual.address, this), "le_proxy");
    proxy_address_->setPlaceholderText(QStringLiteral("http://主机:端口"));
    proxy_user_ = named(new QLineEdit(settings.proxy.manual.user, this), "le_proxy_user");
    proxy_password_ =
        named(new QLineEdit(settings.proxy.manual.password, this), "le_proxy_password");
    proxy_password_->setEchoMode(QLineEdit::Password);
    proxy_password_->setToolTip(QStringLiteral("密码不保存，程序退出后需重新输入"));
    connections_max_ = named(new QSpinBox(this), "sb_connections_max");
    connections_max_->setRange(settings.connections, 32);
    connections_max_->setValue(std::max(settings.connections, settings.connections_max));
    outage_limit_ = named(new QSpinBox(this), "sb_outage_limit");
    outage_limit_->setRange(1, 24 * 60);
    outage_limit_->setSuffix(QStringLiteral(" 分钟"));
    outage_limit_->setValue(std::max(1, settings.outage_limit_s / 60));

    auto* buttons = named(
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "bb_settings");
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(proxy_mode_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::follow_proxy_mode);

    auto* form = new QFormLayout(this);
    form->addRow(keep_awake_);
    form->addRow(QStringLiteral("限速："), speed_limit_);
    form->addRow(QStringLiteral("代理："), proxy_mode_);
    form->addRow(QStringLiteral("代理服务器："), proxy_address_);
    form->addRow(QStringLiteral("用户名："), proxy_user_);
    form->addRow(QStringLiteral("密码："), proxy_password_);
    form->addRow(QStringLiteral("最多同时连接："), connections_max_);
    form->addRow(QStringLiteral("网络中断后等待："), outage_limit_);
    form->addRow(buttons);
    follow_proxy_mode();
}

void SettingsDialog::follow_proxy_mode() {
    const bool manual =
        kModeTexts.at(std::size_t(proxy_mode_->currentIndex())).mode == net::ProxyMode::Manual;
    for (QLineEdit* edit : {proxy_address_, proxy_user_, proxy_password_}) edit->setEnabled(manual);
}

RunSettings SettingsDialog::settings() const {
    RunSettings settings = settings_;
    settings.keep_awake = keep_awake_->isChecked();
    settings.speed_limit = qint64(speed_limit_->value()) * kKiB;
    settings.proxy.mode = kModeTexts.at(std::size_t(proxy_mode_->currentIndex())).mode;
    settings.proxy.manual.address = proxy_address_->text().trimmed();
    settings.proxy.manual.user = proxy_user_->text();
    settings.proxy.manual.password = proxy_password_->text();
    settings.connections_max = connections_max_->value();
    settings.outage_limit_s = outage_limit_->value() * 60;
    return settings;
}
