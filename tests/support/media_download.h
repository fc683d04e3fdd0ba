#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "lesson/lesson_run.h"
#include "portal_sim/portal_sim.h"
#include "support/lesson_driver.h"

// The lesson of real media that the media tests download, and where its video goes below the
// download folder.
extern const QString kMediaId;
extern const QString kMediaTitle;
extern const QString kMediaGrade;
extern const QString kMediaVideo;

// The core downloading that lesson from its own portal simulator into a temporary folder, with
// what it wrote to standard output and standard error.
struct MediaDownload {
    QTemporaryDir root;
    portal_sim::PortalSim sim;
    LessonDriver driver;
    QStringList console;
    QStringList diagnostics;

    MediaDownload();
    // The playlist and the files below its folder (MediaLesson's).
    void serve(const QString& playlist, const QMap<QString, QByteArray>& files);
    // Holds the answer for file (below the playlist's folder) until sim.release_stalls().
    void hold(const QString& file);
    // How many requests for file (below the playlist's folder) have come.
    int requests_for(const QString& file) const;
    LessonOutcome download();
    QString video() const { return root.filePath(kMediaVideo); }
};
