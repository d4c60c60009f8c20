// The window's construction: title, size, style and icon, then the widgets
// (installer_layout.cpp) and the archive beside the program
// (installer_actions.cpp).
#include "app/window/installer_app.h"

#include "app/style/point_scaling.h"
#include "app/style/window_geometry.h"
#include "app/window/window_texts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <utility>

namespace twk::app {

InstallerApp::InstallerApp(QWidget& root_window, WindowEnvironment environment)
    : root(root_window),
      environment_(std::move(environment)),
      pictures_(environment_),
      task_(environment_.on_engine_report) {
    if (!environment_.dialogs) {
        environment_.dialogs = standard_dialogs(root);
    }
    root.setWindowTitle(window_title());

    QPalette background = root.palette();
    background.setColor(QPalette::Window, colors_.color(ColorRole::bg));
    root.setPalette(background);
    root.setAutoFillBackground(true);

    // The size is fixed before any widget exists, so contents never decide it.
    set_initial_window_size();

    zip_text.set(QString());
    if (environment_.default_nuke_dir) {
        target_text.set(environment_.default_nuke_dir());
    }

    configure_style();
    apply_window_icon();
    build_ui();
    choose_archive_beside_program();
}

InstallerApp::~InstallerApp() = default;

void InstallerApp::set_initial_window_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screen_size = screen != nullptr ? screen->size() : QSize();
    const WindowGeometry geometry =
        initial_window_geometry(screen_size.width(), screen_size.height());
    root.resize(geometry.width, geometry.height);
    // move() places the frame, resize() sets the inside.
    root.move(geometry.x, geometry.y);
    root.setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
}

void InstallerApp::configure_style() {
    // The base theme first: the named styles are drawn on top of it.
    use_base_theme();
    fonts_ = FontRoles(points_to_pixels(root));
    // Every widget created from now on that names no font of its own (the two
    // entries, message boxes) gets this one.
    QApplication::setFont(fonts_.font(FontRole::regular));
    root.setFont(fonts_.font(FontRole::regular));
}

void InstallerApp::apply_window_icon() {
    const std::optional<QString> found = pictures_.find(to_string_list(ICON_FILENAMES));
    if (!found) {
        return;
    }
    // Only the first file found counts: a broken PNG does not fall back to the ICO.
    const QString suffix = QFileInfo(*found).suffix().toLower();
    if (suffix == u"png") {
        QPixmap pixmap;
        QFile file(*found);
        QImageReader reader;
        if (const std::optional<QImage> decoded = pictures_.decoded(*found)) {
            pixmap = QPixmap::fromImage(*decoded);
        } else if (read_as_png(file, reader)) {
            pixmap = QPixmap::fromImage(reader.read());
        } else {
            pixmap.load(*found, "PNG");
        }
        if (pixmap.isNull()) {
            return;
        }
        const QIcon icon(pixmap);
        give_window_icon(icon);
        // Windows opened later (message boxes, choosers) carry it too.
        QApplication::setWindowIcon(icon);
        window_icon_image_ = pixmap;
    } else if (suffix == u"ico") {
        const QIcon icon(*found);
        if (!icon.availableSizes().isEmpty()) {
            give_window_icon(icon);
        }
    }
}

void InstallerApp::give_window_icon(const QIcon& icon) {
    // An icon that is there when the native window is made reaches the window
    // system twice, once as the window is made and once more for the widget:
    // on X11 the whole 256-pixel picture each time. Made first, the window
    // gets it once.
    root.createWinId();
    root.setWindowIcon(icon);
}

}  // namespace twk::app
