#pragma once

#include <QList>
#include <functional>

#include "fetch/fetch_job.h"
#include "files/kept_lesson.h"

// Marks each job whose file an earlier download kept as it arrived: listed, of its listed size,
// its bytes of its listed digest, and media as the job's fetch checks it. A file that fails is
// forgotten, to be fetched again. Reads every listed file whole, several at once: off the
// window's thread, with nothing else using kept meanwhile. keep_going is asked between reads;
// false ends the checks with the files left unmarked.
void mark_kept_files(QList<FetchJob>& jobs, KeptLesson& kept,
                     const std::function<bool()>& keep_going);

// The digest that the list gives a file it keeps; empty for one it does not.
QByteArray kept_digest(const KeptLesson& kept, const QString& file);
