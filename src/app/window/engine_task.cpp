/*
 * Runs one piece of work on a fresh QThread and brings its outcome back to the thread that owns
 * the EngineTask. Reports and the end both travel through that thread's event loop, so it has to
 * be running for either to arrive. A non-null thread_ marks the task as busy until ended() clears
 * it.
 */
#include "app/window/engine_task.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QThread>

#include <utility>

namespace twk::app {

EngineTask::EngineTask(std::function<void(const OperationProgress&)> on_report, QObject* parent)
    : QObject(parent), on_report_(std::move(on_report)) {}

EngineTask::~EngineTask() {
    if (thread_ != nullptr) {
        // Deleting a QThread that still runs would abort the program. The queued end dies with
        // this object, so `done` is not called.
        thread_->wait();
        delete thread_;
    }
}

void EngineTask::start(Work work, Done done) {
    if (thread_ != nullptr) {
        return;
    }
    done_ = std::move(done);
    failure_ = nullptr;
    const ProgressCallback report = [this](const OperationProgress& progress) {
        if (on_report_) {
            on_report_(progress);
        }
        // Queued: the window hears of it between its own events, in order.
        QMetaObject::invokeMethod(
            this, [this, progress] { emit progressed(progress); }, Qt::QueuedConnection);
    };
    thread_ = QThread::create([this, work = std::move(work), report] {
        try {
            work(report);
        } catch (...) {
            // An exception that left the thread function would terminate the process.
            failure_ = std::current_exception();
        }
    });
    // Emitted on the worker, handled on this object's thread after every
    // report it posted before.
    connect(thread_, &QThread::finished, this, &EngineTask::ended, Qt::QueuedConnection);
    thread_->start();
}

QString failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        const QByteArrayView what(error.what());
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8(what);
        return utf8.hasError() ? QString::fromLocal8Bit(what) : text;
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}

void EngineTask::ended() {
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // State is cleared before the call because `done` may itself call start().
    const Done done = std::move(done_);
    done_ = nullptr;
    done(std::exchange(failure_, nullptr));
}

}  // namespace twk::app
