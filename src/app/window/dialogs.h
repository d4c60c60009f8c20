#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <memory>

class QAbstractButton;
class QWidget;

namespace twk::app {

// One named file-type filter of the file-open chooser, such as "ZIP 压缩包" with "*.zip".
struct FileFilter {
    QString name;
    QString pattern;
};

// The message boxes and choosers that the window's actions open. The window
// talks to this interface only, so that tests can answer in its place.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual void info(const QString& title, const QString& text) = 0;
    // An information box with one more button, `offer`, beside 确定, which
    // stays the default; true only when the user pressed `offer`.
    virtual bool info_offering(const QString& title, const QString& text, const QString& offer) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    // True only when the user answers yes.
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // The chosen path as the chooser gives it; empty when cancelled. The
    // first filter is in force when the chooser opens.
    virtual QString open_file(const QString& title, const QList<FileFilter>& filters) = 0;
    virtual QString choose_folder(const QString& title) = 0;
};

// Qt's standard dialogs (the platform's native choosers where it has them),
// modal and owned by `parent`.
std::unique_ptr<Dialogs> standard_dialogs(QWidget& parent);

// The message box that the standard dialogs show, not yet shown; also used to
// picture the window with its box. A non-empty `offer` adds that button after
// the box's own (an information box's 确定 stays the default).
enum class MessageKind { info, error, question };
std::unique_ptr<QMessageBox> make_message_box(QWidget& parent, MessageKind kind,
                                              const QString& title, const QString& text,
                                              const QString& offer = {});

// The button that make_message_box added for `offer`; null when it added none.
QAbstractButton* offered_button(const QMessageBox& box);

// The file-type filters in the chooser's notation: "name (pattern);;...".
QString file_dialog_filter(const QList<FileFilter>& filters);

}  // namespace twk::app
