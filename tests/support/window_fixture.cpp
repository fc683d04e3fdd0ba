/*
 * Drives the real window against a simulated portal for the tests. The fixture points the window
 * at the portal and a temporary folder, turns test steps into clicks and signals, and then runs
 * the event loop until the window reports that it is idle. A wait that times out just logs a
 * warning, so tests have to check the outcome themselves.
 */
#include "support/window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include "schedule/grade_paths.h"
#include "selection/course_boxes.h"
#include "support/portal_fixture.h"
#include "support/text_fit.h"

// As a base class this runs before the fixture's members are built, so the window is constructed
// with the stored settings already cleared.
FreshSettings::FreshSettings() { QSettings().clear(); }

QString download_folder_template() {
    // The status bar shows the download folder whole: a folder as deep as Windows' temporary
    // folder (C:\Users\<name>\AppData\Local\Temp) would not fit beside a run's summary.
#ifdef Q_OS_WIN
    return QDir::rootPath() + QCoreApplication::applicationName() + QStringLiteral("-XXXXXX");
#else
    return QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QStringLiteral("-XXXXXX");
#endif
}

WindowFixture::WindowFixture() {
    use_desktop_font_hinting();
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    window.download_path = folder.path();
}

void WindowFixture::choose_grade(int grade_id,
                                 const std::vector<std::pair<std::string, std::string>>& days) {
    // The page must be served before the click that requests it, and the logs are cleared last so
    // that this step leaves no trace. An id outside kGradePaths throws.
    portal.serve_grade_page(kGradePaths.at(static_cast<size_t>(grade_id)), grade_page_html(days));
    grade_button(grade_id)->click();
    wait_for_pages(window);
    dialogs.clear();
    portal.clear_log();
}

void wait_for_run(MyWindow& window) {
    // Long enough for any run of the tests; a run that never ends fails the test's checks.
    constexpr int kLongestRunMs = 300000;
    if (!QTest::qWaitFor([&window] { return !window.run_active(); }, kLongestRunMs)) {
        qWarning("the run did not end");
    }
}

void wait_for_pages(MyWindow& window) {
    constexpr int kLongestPageMs = 60000;
    if (!QTest::qWaitFor([&window] { return !window.pages_pending(); }, kLongestPageMs)) {
        qWarning("the page did not arrive");
    }
}

void WindowFixture::press_start() {
    window.btn_down->click();
    wait_for_run(window);
}

void WindowFixture::choose_day(int row) {
    // Setting the combo box's index would not emit activated, which Qt reserves for a user's
    // choice.
    emit window.combox_date->activated(row);
    wait_for_pages(window);
}

QRadioButton* WindowFixture::grade_button(int grade_id) const {
    return qobject_cast<QRadioButton*>(window.btn_group->button(grade_id));
}

QStringList WindowFixture::enabled_boxes() const {
    QStringList names;
    for (QCheckBox* box : course_boxes(window)) {
        if (box->isEnabled()) names.append(box->objectName());
    }
    return names;
}

QStringList WindowFixture::checked_boxes() const {
    QStringList names;
    for (QCheckBox* box : course_boxes(window)) {
        // A partially checked box counts as checked.
        if (box->checkState() != Qt::Unchecked) names.append(box->objectName());
    }
    return names;
}

// The leading :: reaches the free function that this member hides.
QStringList WindowFixture::played() const { return ::played(portal); }

QString WindowFixture::path(const QString& name) const { return folder.filePath(name); }
