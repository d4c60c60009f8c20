#include "app/window/window_main.h"

#include "app/platform/dpi_awareness.h"
#include "app/platform/font_warmup.h"
#include "app/style/point_scaling.h"
#include "app/window/installer_app.h"
#include "app/window/picture_files.h"
#include "app/window/qt_translation.h"

#include <QApplication>
#include <QWidget>

#include <utility>

namespace twk::app {

void use_device_pixels() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

int run_window(int& argc, char** argv) {
    enable_high_dpi_awareness();
    use_device_pixels();
    // The toolkit needs no font until the window is built.
    FontWarmup font_warmup;
    QApplication application(argc, argv);
    WindowEnvironment environment = packaged_environment();
    // Decoded while the window sets up its style and fonts.
    environment.decoded_pictures =
        decode_png_pictures_in_background(packaged_picture_dir(environment.resource_dir));
    // The toolkit's own texts (choosers, context menus) in the window's language.
    install_qt_translation(application);
    font_warmup.wait();

    QWidget root;
    configure_point_scaling(root);
    InstallerApp window(root, std::move(environment));
    root.show();
    QApplication::exec();
    return 0;
}

}  // namespace twk::app
