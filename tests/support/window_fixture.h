#pragma once

#include <QRadioButton>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "app/mywindow.h"
#include "portal_sim/portal_sim.h"
#include "support/dialog_answerer.h"

// The window on its own portal simulator, downloading into a temporary folder, with its
// dialogs answered.
struct WindowFixture {
    portal_sim::PortalSim portal;
    QTemporaryDir folder;
    MyWindow window;
    DialogAnswerer dialogs;

    WindowFixture();

    // Clicks the grade button of grade_id, whose page offers the given (value, date) days; the
    // request log and the dialogs seen start empty afterwards.
    void choose_grade(int grade_id, const std::vector<std::pair<std::string, std::string>>& days);
    void choose_day(int row);

    QRadioButton* grade_button(int grade_id) const;
    QStringList enabled_boxes() const;
    QStringList checked_boxes() const;
    // Content ids whose play answer was asked for, in order.
    QStringList played() const;
    QString path(const QString& name) const;  // inside the download folder
};
