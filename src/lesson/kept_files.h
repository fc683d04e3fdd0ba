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

// Marks each job whose file the list names as being checked (FetchJob::checking), reading no
// file: the checks (KeptCheck) run while the other jobs are fetched.
void mark_listed_files(QList<FetchJob>& jobs, const KeptLesson& kept);

// Whether the job's file is still the one listed: of its size, its bytes of its digest, and
// media as the job's fetch checks it. Reads the file whole; keep_going is asked between reads,
// and false gives up with false.
bool is_still_kept(const FetchJob& job, const KeptLesson::Listed& listed,
                   const std::function<bool()>& keep_going);

// Runs check(i) for every i below count on several threads at once; stops taking new ones once
// keep_going says false. check is called from those threads, keep_going from one at a time.
// False when the checks were given up.
bool check_on_threads(std::size_t count, const std::function<void(std::size_t)>& check,
                      const std::function<bool()>& keep_going);

// The digest that the list gives a file it keeps; empty for one it does not.
QByteArray kept_digest(const KeptLesson& kept, const QString& file);
