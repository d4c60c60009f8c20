/*
 * Rewraps a label's text when another widget is resized. An event filter on that widget works out
 * the usable width, and the label is set again only if that differs from the width last used.
 */
#include "app/widgets/fitted_wrap.h"

#include "app/widgets/text_wrap.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QWidget>

namespace twk::app {

namespace {

// Lives as long as the label; breaks its text anew when `source` changes width.
class WrapWithin : public QObject {
  public:
    WrapWithin(QLabel& label, QString text, int wrap, QWidget& source, int insets)
        : QObject(&label),
          label_(label),
          text_(std::move(text)),
          wrap_(wrap),
          source_(source),
          insets_(insets),
          shown_wrap_(wrap) {
        // The label is not set here, so it must already show the text broken at `wrap`.
        source_.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &source_ && event->type() == QEvent::Resize) {
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void fit() {
        const int room = source_.width() - insets_;
        // With a wrap of 300 and insets of 20, a source 250 wide gives 230; one 400 wide, or only
        // 15, gives 300.
        const int wrap = room > 0 && room < wrap_ ? room : wrap_;
        if (wrap != shown_wrap_) {
            shown_wrap_ = wrap;
            label_.setText(wrap_text(text_, label_.font(), wrap));
        }
    }

    QLabel& label_;
    QString text_;
    int wrap_;
    QWidget& source_;
    int insets_;
    int shown_wrap_;
};

}  // namespace

void wrap_within(QLabel& label, const QString& text, int wrap, QWidget& source, int insets) {
    new WrapWithin(label, text, wrap, source, insets);
}

}  // namespace twk::app
