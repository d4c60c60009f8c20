// The engine's work off the window's thread: the controls are disabled and
// the card shows the progress while it runs, and a close waits for its end.
#include "app/window/installer_app.h"
#include "app/window/window_texts.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <utility>

namespace twk::app {

void InstallerApp::run_in_background(const QString& first_phase, EngineTask::Work work,
                                     EngineTask::Done done) {
    progress_phase_ = first_phase;
    set_working(true);
    task_.start(std::move(work), [this, done = std::move(done)](std::exception_ptr failure) {
        set_working(false);
        done(std::move(failure));
    });
}

void InstallerApp::set_working(bool working) {
    for (QWidget* control : controls_) {
        control->setEnabled(!working);
    }
    if (working) {
        progress_bar_->setValue(0);
        progress_label_->setText(progress_phase_ +
                                 (close_when_done_ ? CLOSE_AFTER_TEXT.toString() : QString()));
        // The pointer says "working" over the window, which still answers.
        root.setCursor(Qt::BusyCursor);
    } else {
        root.unsetCursor();
    }
    progress_box_->setVisible(working);
}

void InstallerApp::show_progress(const OperationProgress& progress) {
    progress_bar_->setValue(progress.percent);
    QString text = from_utf8(progress_text(progress));
    if (close_when_done_) {
        text += CLOSE_AFTER_TEXT.toString();
    }
    progress_label_->setText(text);
}

bool InstallerApp::stay_open_after(const QString& failed_title, const std::exception_ptr& failure) {
    if (!close_when_done_) {
        if (failure) {
            dialogs().error(failed_title, failure_text(failure));
        }
        return true;
    }
    // The user has already chosen to leave: a failure is still told, the
    // rest (completion box, undo) would only hold the window open.
    if (failure) {
        dialogs().error(failed_title, failure_text(failure));
    }
    close_when_done_ = false;
    root.close();
    return false;
}

// True when the close is to wait: the user is asked, and a yes closes the
// window once the operation has ended.
bool InstallerApp::hold_close() {
    if (!task_.running()) {
        return false;
    }
    if (!close_when_done_ &&
        dialogs().ask_yes_no(CONFIRM_CLOSE_TITLE.toString(), CONFIRM_CLOSE_TEXT.toString())) {
        close_when_done_ = true;
        progress_label_->setText(progress_label_->text() + CLOSE_AFTER_TEXT.toString());
    }
    return true;
}

// Keys that reach the window itself (nothing focused, or a control that has
// no use for them) scroll the page under the header.
bool InstallerApp::scroll_by_key(int key) {
    QScrollBar* bar = scroll_area_->verticalScrollBar();
    switch (key) {
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return true;
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            return true;
        case Qt::Key_Down:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Up:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return true;
        case Qt::Key_End:
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            return true;
        case Qt::Key_Home:
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            return true;
        default:
            return false;
    }
}

bool InstallerApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &root) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::Close:
            if (hold_close()) {
                event->ignore();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() == Qt::NoModifier && scroll_by_key(key->key())) {
                return true;
            }
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Whatever it is, it is looked at when dropped; nothing while working.
            auto* drag = static_cast<QDropEvent*>(event);
            if (task_.running()) {
                drag->ignore();
            } else {
                drag->acceptProposedAction();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (task_.running()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            take_drop(*drop);
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace twk::app
