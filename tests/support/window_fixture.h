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

// Waits until the window's run, if one is going, has ended: the start button's handler returns
// as soon as the run has started.
void wait_for_run(MyWindow& window);

// Waits until the pages that grade clicks and day choices asked for have arrived and been
// shown, with any message box they opened answered.
void wait_for_pages(MyWindow& window);

// The window on its own portal simulator, downloading into a temporary folder, with its
// dialogs answered.
// Each window starts without the folder an earlier test chose.
struct FreshSettings {
    FreshSettings();
};

// Where the window's download folders are made: the system's temporary folder, or on Windows,
// where that lies deep, the top of its drive.
QString download_folder_template();

struct WindowFixture : FreshSettings {
    portal_sim::PortalSim portal;
    QTemporaryDir folder{download_folder_template()};
    MyWindow window;
    DialogAnswerer dialogs;

    WindowFixture();

    // Clicks the grade button of grade_id, whose page offers the given (value, date) days; the
    // request log and the dialogs seen start empty afterwards.
    void choose_grade(int grade_id, const std::vector<std::pair<std::string, std::string>>& days);
    void choose_day(int row);
    // Presses 开始下载 and waits for the run it starts, if any, to end.
    void press_start();

    QRadioButton* grade_button(int grade_id) const;
    QStringList enabled_boxes() const;
    QStringList checked_boxes() const;
    // Content ids whose play answer was asked for, in order.
    QStringList played() const;
    QString path(const QString& name) const;  // inside the download folder
};
