#pragma once

#include <QFont>
#include <QString>

namespace twk::app {

// Breaks a text into lines none of which is wider than `width` pixels in the
// given font: at the line-break opportunities of Unicode (between any two Han
// characters, at spaces) and, for a word wider than a line, anywhere. Line
// feeds in the text stay. A width of 0 or less leaves the text as it is.
QString wrap_text(const QString& text, const QFont& font, int width);

}  // namespace twk::app
