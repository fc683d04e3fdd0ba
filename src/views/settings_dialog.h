#pragma once

#include <QDialog>

#include "settings/run_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// 设置: what a run may change without a new build. Shown with the settings as they are;
// settings() gives them as the user left them.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    SettingsDialog(const RunSettings& settings, QWidget* parent = nullptr);

    RunSettings settings() const;

private:
    void follow_proxy_mode();

    RunSettings settings_;
    QCheckBox* keep_awake_;
    QSpinBox* speed_limit_;  // KB a second; 0: no limit
    QComboBox* proxy_mode_;
    QLineEdit* proxy_address_;
    QLineEdit* proxy_user_;
    QLineEdit* proxy_password_;
    QSpinBox* connections_max_;
    QSpinBox* outage_limit_;  // minutes
};
