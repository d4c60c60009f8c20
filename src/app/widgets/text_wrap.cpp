/*
 * Lets QTextLayout choose the breaks and returns them as line feeds, laying out each paragraph by
 * itself.
 */
#include "app/widgets/text_wrap.h"

#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

namespace twk::app {

QString wrap_text(const QString& text, const QFont& font, int width) {
    if (width <= 0) {
        return text;
    }
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n')) {
        // An empty paragraph adds an empty line, so a blank line between two others survives the
        // join.
        if (paragraph.isEmpty()) {
            lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text the line takes, so it is set before start and length
            // are read.
            line.setLineWidth(width);
            // Spaces at a break belong to neither line.
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return lines.join(u'\n');
}

}  // namespace twk::app
