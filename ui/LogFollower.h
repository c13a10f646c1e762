// SPDX-License-Identifier: GPL-3.0-or-later
// Watches the log file shown for changes while the user follows it: a file
// system watcher, and a poll every second as well, since some file systems
// send no notice (network shares, some containers). Notices that come close
// together are taken as one. Each notice and each tick asks for one follow
// step; the step itself finds out whether the log changed, so a tick that
// finds nothing new costs one open and a few bytes read.
//
// The watcher loses a file that is renamed away or deleted (log rotation);
// the log's folder is watched too, and the file is watched again as soon as
// one stands at its path.
#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace tekvar {

class LogFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;
    // How long notices are gathered into one step.
    static constexpr int kGatherMs = 20;

    explicit LogFollower(QObject* parent = nullptr);

    // Watches `path` (stops watching whatever was watched before).
    void start(const QString& path);
    void stop();
    bool active() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }

signals:
    // Time for a follow step.
    void stepDue();

private:
    void noticed();
    void due();
    void watchAgain();

    QFileSystemWatcher* watcher_;
    QTimer* poll_;
    QTimer* gather_;
    QString path_;
};

} // namespace tekvar
