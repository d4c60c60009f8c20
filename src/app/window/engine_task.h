#pragma once

#include "core/progress.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

class QThread;

namespace twk::app {

// Runs one engine operation at a time on a thread of its own, so the window
// keeps drawing and answering while the files are written. Progress and the
// end reach the window on its own thread, in the order they happened.
class EngineTask : public QObject {
    Q_OBJECT

  public:
    // The operation, given the callback that carries its progress over.
    using Work = std::function<void(const ProgressCallback&)>;
    // Called on the window's thread once the operation has ended; `failure`
    // is what it threw, empty when it succeeded.
    using Done = std::function<void(std::exception_ptr failure)>;

    // `on_report` runs on the worker at every report, before it is passed on.
    explicit EngineTask(std::function<void(const OperationProgress&)> on_report = {},
                        QObject* parent = nullptr);
    // Waits for a running operation to end: it is never stopped halfway.
    ~EngineTask() override;

    bool running() const { return thread_ != nullptr; }

    // Starts `work` on the worker; does nothing while an operation runs.
    void start(Work work, Done done);

  signals:
    void progressed(const twk::OperationProgress& progress);

  private:
    void ended();

    std::function<void(const OperationProgress&)> on_report_;
    QThread* thread_ = nullptr;
    Done done_;
    std::exception_ptr failure_;  // written by the worker, read once it has ended
};

// A failure's text for a box: engine texts are UTF-8, system texts may come in
// the local code page.
QString failure_text(const std::exception_ptr& failure);

}  // namespace twk::app
