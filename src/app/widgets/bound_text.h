#pragma once

#include <QObject>
#include <QString>

#include <utility>

class QLineEdit;

namespace twk::app {

// A string shared two-way between code and one text entry.
class BoundText : public QObject {
    Q_OBJECT

  public:
    explicit BoundText(QString value = {}, QObject* parent = nullptr)
        : QObject(parent), value_(std::move(value)) {}

    const QString& get() const { return value_; }
    void set(const QString& value);

  signals:
    void changed(const QString& value);

  private:
    QString value_;
};

// The entry shows the text from now on, and every edit in it changes the text.
void bind_entry(QLineEdit& entry, BoundText& text);

}  // namespace twk::app
