#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace twk::app {

// Stands in for a QR picture that could not be shown: a white square with a
// dashed inner rectangle and a short centred text.
class QrPlaceholder : public QWidget {
  public:
    // `side` is the drawing area; a 1-pixel border surrounds it.
    QrPlaceholder(QWidget* parent, int side, QString text, const QFont& font,
                  const QColor& text_color);

    const QString& text() const { return text_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int side_;
    QString text_;
    QColor text_color_;
};

}  // namespace twk::app
