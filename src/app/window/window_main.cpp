#include "app/window/window_main.h"

#include "app/platform/dpi_awareness.h"
#include "app/style/point_scaling.h"
#include "app/window/installer_app.h"
#include "app/window/qt_translation.h"

#include <QApplication>
#include <QWidget>

namespace twk::app {

void use_device_pixels() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

int run_window(int& argc, char** argv) {
    enable_high_dpi_awareness();
    use_device_pixels();
    QApplication application(argc, argv);
    // The toolkit's own texts (choosers, context menus) in the window's language.
    install_qt_translation(application);

    QWidget root;
    configure_point_scaling(root);
    InstallerApp window(root, packaged_environment());
    root.show();
    QApplication::exec();
    return 0;
}

}  // namespace twk::app
