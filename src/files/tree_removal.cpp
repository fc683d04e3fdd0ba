#include "files/tree_removal.h"

#include <QDir>
#include <QFile>

bool is_link(const QFileInfo& info) { return info.isSymLink() || info.isJunction(); }

bool remove_tree(const QString& path) {
    // A link is told apart first: QDir::removeRecursively, given a link to a folder, empties the
    // folder it points to.
    const QFileInfo info(path);
    if (is_link(info)) {
        // A link to a folder is a folder of its own on Windows; rmdir never follows a link.
        return QFile::remove(path) || QDir().rmdir(path);
    }
    if (!info.exists()) return true;
    if (!info.isDir()) return QFile::remove(path);
    bool removed = true;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                           QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) removed = remove_tree(entry.filePath()) && removed;
    return QDir().rmdir(path) && removed;
}
