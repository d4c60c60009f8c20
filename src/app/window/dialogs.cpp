#include "app/window/dialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace twk::app {

namespace {

class StandardDialogs final : public Dialogs {
  public:
    explicit StandardDialogs(QWidget& parent) : parent_(&parent) {}

    void info(const QString& title, const QString& text) override {
        make_message_box(*parent_, MessageKind::info, title, text)->exec();
    }

    void error(const QString& title, const QString& text) override {
        make_message_box(*parent_, MessageKind::error, title, text)->exec();
    }

    bool ask_yes_no(const QString& title, const QString& text) override {
        return make_message_box(*parent_, MessageKind::question, title, text)->exec() ==
               QMessageBox::Yes;
    }

    QString open_file(const QString& title, const QList<FileFilter>& filters) override {
        QString selected = filters.isEmpty() ? QString() : file_dialog_filter({filters.front()});
        return QFileDialog::getOpenFileName(parent_, title, QString(), file_dialog_filter(filters),
                                            &selected);
    }

    QString choose_folder(const QString& title) override {
        return QFileDialog::getExistingDirectory(parent_, title, QString());
    }

  private:
    QPointer<QWidget> parent_;
};

}  // namespace

std::unique_ptr<Dialogs> standard_dialogs(QWidget& parent) {
    return std::make_unique<StandardDialogs>(parent);
}

std::unique_ptr<QMessageBox> make_message_box(QWidget& parent, MessageKind kind,
                                              const QString& title, const QString& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (kind == MessageKind::error) {
        icon = QMessageBox::Critical;
    } else if (kind == MessageKind::question) {
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
    }
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, &parent);
    // The window speaks Chinese; so do its boxes, whatever translations are installed.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->setText(QStringLiteral("确定"));
    }
    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        yes->setText(QStringLiteral("是"));
    }
    if (QAbstractButton* no = box->button(QMessageBox::No)) {
        no->setText(QStringLiteral("否"));
    }
    // Paths and failure texts are shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

QString file_dialog_filter(const QList<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& filter : filters) {
        parts << filter.name + QStringLiteral(" (") + filter.pattern + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(";;"));
}

}  // namespace twk::app
