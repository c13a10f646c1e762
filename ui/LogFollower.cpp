// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LogFollower.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace tekvar {

// Turns file system notices and a steady poll into stepDue signals for one path. A notice starts
// gather_; its timeout or a poll_ tick runs due, which renews the watches before it emits. path_
// doubles as the on/off state: start sets it after stop has cleared the earlier watches, and while
// it is empty noticed and watchAgain do nothing.
LogFollower::LogFollower(QObject* parent)
    : QObject(parent), watcher_(new QFileSystemWatcher(this)), poll_(new QTimer(this)), gather_(new QTimer(this))
{
    poll_->setInterval(kPollMs);
    gather_->setSingleShot(true);
    gather_->setInterval(kGatherMs);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &LogFollower::noticed);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &LogFollower::noticed);
    connect(gather_, &QTimer::timeout, this, &LogFollower::due);
    connect(poll_, &QTimer::timeout, this, &LogFollower::due);
}

void LogFollower::start(const QString& path)
{
    stop();
    path_ = path;
    watchAgain();
    poll_->start();
}

void LogFollower::stop()
{
    poll_->stop();
    gather_->stop();
    const QStringList watched = watcher_->files() + watcher_->directories();
    if (!watched.isEmpty())
        watcher_->removePaths(watched);
    path_.clear();
}

void LogFollower::noticed()
{
    // A running gather_ is left alone and not restarted, so a steady stream of notices cannot keep
    // putting the step off.
    if (active() && !gather_->isActive())
        gather_->start();
}

void LogFollower::due()
{
    watchAgain();
    emit stepDue();
}

void LogFollower::watchAgain()
{
    if (!active())
        return;
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_))
        watcher_->addPath(path_);
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_->directories().contains(folder) && QFileInfo::exists(folder))
        watcher_->addPath(folder);
}

} // namespace tekvar
