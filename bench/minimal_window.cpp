// The yardstick for the start-up benchmark: the least a Qt Widgets program
// does to show a window of the installer's size and background with one
// Chinese label in the installer's font, so that the font's first load counts
// on both sides.
#include "app/style/point_scaling.h"
#include "app/style/window_style.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xF3, 0xF6, 0xFB));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    twk::app::configure_point_scaling(window);
    const twk::app::FontRoles fonts(twk::app::points_to_pixels(window));
    auto* label = new QLabel(QStringLiteral("一键安装程序"), &window);
    label->setFont(fonts.font(twk::app::FontRole::regular));
    label->move(40, 40);
    window.resize(1766, 907);
    window.move(77, 86);
    window.show();
    return QApplication::exec();
}
