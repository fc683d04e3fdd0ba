#include "support/small_disk.h"

#include <QProcess>
#include <QStringList>

namespace {

bool run_mount(const QStringList& arguments, QString* why) {
    QProcess mount;
    mount.start("mount", arguments);
    const bool done = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                      mount.exitCode() == 0;
    if (!done && why) *why = mount.errorString() + " " + QString::fromLocal8Bit(mount.readAll());
    return done;
}

}  // namespace

SmallDisk::SmallDisk(const QString& size, const QString& at)
    : path_(at.isEmpty() ? dir_.path() : at) {
    mounted_ = run_mount({"-t", "tmpfs", "-o", "size=" + size, "tmpfs", path_}, &why_);
}

SmallDisk::~SmallDisk() {
    if (mounted_) QProcess::execute("umount", {path_});
}

bool SmallDisk::make_read_only() {
    return mounted_ && run_mount({"-o", "remount,ro", path_}, &why_);
}
