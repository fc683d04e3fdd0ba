#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "failure/failure.h"

class RemuxFeed;

// Renames from over to (replacing it); false when that failed.
bool rename_over(const QString& from, const QString& to);

// Renames the finished video unfinished over target unless keep_going has turned false first;
// when it is not renamed, unfinished is removed and target is left as it was. True once renamed:
// from then on the video in place is the new one, whatever a stop says.
bool put_in_place(const QString& unfinished, const QString& target,
                  const std::function<bool()>& keep_going);

// For tests: called on the thread that writes the video, in put_in_place before its last look at
// keep_going (renamed false) and right after the rename (renamed true). Set only while no video
// is being written; an empty function removes it.
void set_put_in_place_observer(std::function<void(bool renamed)> observer);

// Copies the parts byte for byte, in order, into target + kUnfinishedSuffix and puts that in
// place (put_in_place) only when every part was copied; otherwise target is left as it was and
// the unfinished file is removed. keep_going is asked before each block is copied and before the
// rename; false abandons the join. When false, why (if given) says why.
bool join_files(const QStringList& parts, const QString& target,
                const std::function<bool()>& keep_going, Failure* why = nullptr);

// join_files while the parts arrive: each part is copied once feed has it, and the video is put
// in place once feed says so. An abandoned feed stops the join as keep_going turning false does.
bool join_files_as_they_arrive(const QStringList& parts, const QString& target, RemuxFeed& feed,
                               const std::function<bool()>& keep_going, Failure* why = nullptr);
