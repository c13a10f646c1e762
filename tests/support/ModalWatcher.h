// SPDX-License-Identifier: GPL-3.0-or-later
// Answers modal windows from a test: every few milliseconds it looks for the
// active modal widget and hands it to the test's answer, so no box is left
// hanging. Each one seen is recorded (class, title, text, icon).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace tekvar::testing {

struct SeenModal {
    QString className;
    QString title;
    QString text;                     // message boxes only
    QMessageBox::Icon icon = QMessageBox::NoIcon;  // message boxes only
    Qt::TextFormat format = Qt::AutoText;          // message boxes only
};

class ModalWatcher : public QObject {
public:
    // `answer` gets each new modal widget once; it must close it (accept,
    // reject, click...). By default message boxes are accepted and any other
    // modal widget is rejected.
    explicit ModalWatcher(std::function<void(QWidget*)> answer = {})
        : answer_(std::move(answer))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    const std::vector<SeenModal>& seen() const { return seen_; }
    // Whether a window was left open by its answer and closed by force.
    bool stuck() const { return stuck_; }
    void clear() { seen_.clear(); }
    void setAnswer(std::function<void(QWidget*)> answer) { answer_ = std::move(answer); }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (w == last_) {
            // An answer that did not close its window (a key that went
            // astray on a busy machine, say) fails the test rather than
            // leaving it hanging: after a while the window is closed.
            if (answered_.elapsed() > kStuckMs) {
                stuck_ = true;
                if (auto* dlg = qobject_cast<QDialog*>(w))
                    dlg->reject();
                else
                    w->close();
                last_ = nullptr;
            }
            return;
        }
        last_ = w;
        answered_.start();
        SeenModal s;
        s.className = QString::fromLatin1(w->metaObject()->className());
        s.title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.text = box->text();
            s.icon = box->icon();
            s.format = box->textFormat();
        }
        seen_.push_back(s);
        QPointer<QWidget> guard(w);
        if (answer_) {
            answer_(w);
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            box->accept();
        } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
            dlg->reject();
        } else {
            w->close();
        }
        if (!guard || !guard->isVisible())
            last_ = nullptr;
    }

    static constexpr qint64 kStuckMs = 5000;
    std::function<void(QWidget*)> answer_;
    QElapsedTimer answered_;
    bool stuck_ = false;
    QTimer timer_;
    QPointer<QWidget> last_;
    std::vector<SeenModal> seen_;
};

} // namespace tekvar::testing
