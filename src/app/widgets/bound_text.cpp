#include "app/widgets/bound_text.h"

#include <QLineEdit>

namespace twk::app {

void BoundText::set(const QString& value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    emit changed(value_);
}

void bind_entry(QLineEdit& entry, BoundText& text) {
    entry.setText(text.get());
    QObject::connect(&entry, &QLineEdit::textChanged, &text, &BoundText::set);
    QObject::connect(&text, &BoundText::changed, &entry, [&entry](const QString& value) {
        // Only a change from code reaches here with a different text; an edit
        // has already put the same text into the entry.
        if (entry.text() != value) {
            entry.setText(value);
        }
    });
}

}  // namespace twk::app
