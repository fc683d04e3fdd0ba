#pragma once

#include <QString>
#include <QTemporaryDir>

// A tmpfs of the given size (mount's size= option) mounted for as long as this object lives, on
// a folder of its own or on the existing folder at; tests that need it skip where mounting is
// not allowed.
class SmallDisk {
public:
    explicit SmallDisk(const QString& size, const QString& at = QString());
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    QString path() const { return path_; }
    // From now on nothing can be written to it; false when that failed.
    bool make_read_only();

private:
    QTemporaryDir dir_;
    QString path_;
    bool mounted_ = false;
    QString why_;
};
