// Renders the installer window offscreen, on a screen of a chosen size and
// DPI, into a PNG file.
#include "installer_app.h"
#include "tk_scaling.h"
#include "window_main.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Exit code 2 stands for bad arguments; the failures further down in main return 1.
int usage() {
    std::fputs("usage: twk_window_screenshot OUTPUT.png [WIDTHxHEIGHT] [DPI]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        return usage();
    }
    int width = 1920;
    int height = 1080;
    int dpi = 96;
    // Both numbers must be read: "800x600" gives 2, while "800" gives 1 and ends in the usage
    // text.
    if (argc >= 3 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2) {
        return usage();
    }
    if (argc >= 4) {
        dpi = std::atoi(argv[3]);
    }
    // atoi gives 0 for text that does not start with a number, so such a DPI is turned away here
    // too.
    if (width <= 0 || height <= 0 || dpi <= 0) {
        return usage();
    }

    // The offscreen platform reads its screen from a small configuration file.
    QTemporaryDir config_dir;
    if (!config_dir.isValid()) {
        std::fputs("twk_window_screenshot: cannot create a temporary folder\n", stderr);
        return 1;
    }
    const QString config_path = config_dir.filePath(QStringLiteral("screen.json"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly)) {
        std::fputs("twk_window_screenshot: cannot write the screen configuration\n", stderr);
        return 1;
    }
    // Only integers are filled in, so nothing needs escaping.
    const std::string json = R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" +
                             std::to_string(width) + R"(, "height": )" + std::to_string(height) +
                             R"(, "logicalDpi": )" + std::to_string(dpi) +
                             R"(, "logicalBaseDpi": 96, "dpr": 1}]})";
    config.write(json.data(), static_cast<qint64>(json.size()));
    // Closing flushes the file, which must be complete before QApplication starts the platform
    // that reads it.
    config.close();
    // Set before QApplication exists, since the platform is chosen while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config_path.toUtf8());

    twk::app::use_device_pixels();
    QApplication application(argc, argv);
    QWidget root;
    twk::app::configure_tk_scaling(root);
    twk::app::InstallerApp window(root, twk::app::packaged_environment());
    root.show();
    // No event loop runs here, so this one pass handles the events pending from show() before the
    // picture is taken.
    QApplication::processEvents();

    const QImage image = root.grab().toImage();
    // The format is named, so the output's extension does not decide it.
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "twk_window_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    // The size printed is the window's, not that of the screen asked for.
    std::printf("%dx%d\n", image.width(), image.height());
    return 0;
}
