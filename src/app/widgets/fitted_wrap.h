#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace twk::app {

// The label shows `text` as wrap_text breaks it at `wrap`. From now on it keeps
// the text broken into lines at most `wrap` pixels wide, or, where
// `source` leaves it less than that (its width less `insets`: the borders and
// margins between the two), at the width there is. `source` must take its
// width from its place, never from the label, so that the lines cannot
// change the width they are broken for. Where `wrap` fits, the text is
// exactly what wrap_text gives for `wrap`.
void wrap_within(QLabel& label, const QString& text, int wrap, QWidget& source, int insets);

}  // namespace twk::app
