#pragma once

#include <QFileInfo>
#include <QString>

// Whether info names a link (a symbolic link, or a junction on Windows) rather than what the
// link points to.
bool is_link(const QFileInfo& info);

// Removes path and, for a folder, everything in it. A link is removed as a name and never
// followed: what it points to stays as it is, wherever it lies. True when nothing is left at
// path (also when nothing was there).
bool remove_tree(const QString& path);
