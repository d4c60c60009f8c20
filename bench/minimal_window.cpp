// The baseline for the start-up benchmark: the least a Qt Widgets program
// does to show a window of the installer's size and background.
#include <QApplication>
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
    window.resize(1766, 907);
    window.move(77, 86);
    window.show();
    return QApplication::exec();
}
