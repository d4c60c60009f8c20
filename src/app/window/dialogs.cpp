#include "app/window/dialogs.h"

#include "app/style/point_scaling.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace twk::app {

namespace {

constexpr char OFFERED_BUTTON_NAME[] = "offeredButton";

class StandardDialogs final : public Dialogs {
  public:
    explicit StandardDialogs(QWidget& parent) : parent_(&parent) {}

    void info(const QString& title, const QString& text) override {
        make_message_box(*parent_, MessageKind::info, title, text)->exec();
    }

    bool info_offering(const QString& title, const QString& text, const QString& offer) override {
        const std::unique_ptr<QMessageBox> box =
            make_message_box(*parent_, MessageKind::info, title, text, offer);
        box->exec();
        return box->clickedButton() != nullptr && box->clickedButton() == offered_button(*box);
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

// The widest a box may grow, as Qt's message box has it; beyond this it
// breaks lines anywhere.
int widest_box(const QWidget& parent) {
    const QScreen* screen = parent.screen();
    if (screen == nullptr) {
        return 1000;
    }
    const int screen_width = screen->availableGeometry().width();
    return screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
}

// Qt's box wraps its text at 500 pixels whatever the font, and breaks a path
// at every separator there. Made at least as wide as its longest line (up to
// the widest box), it breaks only lines that do not fit. Its icon and buttons
// grow with the fonts: `scale` is 1 at 96 DPI.
class FittedMessageBox : public QMessageBox {
  public:
    FittedMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                     QWidget* parent, double scale)
        : QMessageBox(icon, title, text, buttons, parent), scale_(scale) {}

    void fit_text() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label == nullptr) {
            return;
        }
        const QFontMetrics metrics(label->font());
        int longest = 0;
        for (const QString& line : text().split(u'\n')) {
            longest = std::max(longest, metrics.horizontalAdvance(line) + 1);
        }
        // Room for the icon, its gap and the box's margins.
        const int beside = static_cast<int>(std::lround(120 * scale_));
        label->setMinimumWidth(std::max(0, std::min(longest, widest_box(*this) - beside)));
        for (QAbstractButton* button : buttons()) {
            button->setMinimumWidth(static_cast<int>(std::lround(80 * scale_)));
        }
    }

  protected:
    // The box sets its icon again whenever its style changes, and fixes its
    // size when it shows: the icon goes in just before.
    void showEvent(QShowEvent* event) override {
        fit_icon();
        QMessageBox::showEvent(event);
    }

  private:
    void fit_icon() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        if (label == nullptr || icon() == NoIcon) {
            return;
        }
        const int size = static_cast<int>(std::lround(
            style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this) * scale_));
        QStyle::StandardPixmap kind = QStyle::SP_MessageBoxInformation;
        if (icon() == Critical) {
            kind = QStyle::SP_MessageBoxCritical;
        } else if (icon() == Question) {
            kind = QStyle::SP_MessageBoxQuestion;
        } else if (icon() == Warning) {
            kind = QStyle::SP_MessageBoxWarning;
        }
        QPixmap pixmap = style()->standardIcon(kind, nullptr, this).pixmap(size, size);
        // An icon drawn only at small sizes is enlarged rather than left small.
        if (!pixmap.isNull() && pixmap.width() < size) {
            pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        label->setPixmap(pixmap);
    }

    double scale_;
};

}  // namespace

std::unique_ptr<Dialogs> standard_dialogs(QWidget& parent) {
    return std::make_unique<StandardDialogs>(parent);
}

std::unique_ptr<QMessageBox> make_message_box(QWidget& parent, MessageKind kind,
                                              const QString& title, const QString& text,
                                              const QString& offer) {
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (kind == MessageKind::error) {
        icon = QMessageBox::Critical;
    } else if (kind == MessageKind::question) {
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
    }
    auto box = std::make_unique<FittedMessageBox>(
        icon, title, text, buttons, &parent, points_to_pixels(*parent.window()) / (96.0 / 72.0));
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
    if (!offer.isEmpty()) {
        QPushButton* offered = box->addButton(offer, QMessageBox::ActionRole);
        offered->setObjectName(QLatin1StringView(OFFERED_BUTTON_NAME));
        // Enter and Escape still mean 确定; the offer takes a deliberate press.
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    // Paths and failure texts are shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->fit_text();
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

QAbstractButton* offered_button(const QMessageBox& box) {
    return box.findChild<QAbstractButton*>(QLatin1StringView(OFFERED_BUTTON_NAME));
}

QString file_dialog_filter(const QList<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& filter : filters) {
        parts << filter.name + QStringLiteral(" (") + filter.pattern + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(";;"));
}

}  // namespace twk::app
