// The window tests need an application object before any widget exists.
#include "app/window/window_main.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Never a real display, also when the test list is read at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt keeps its own settings (the file chooser's history) under the user's
    // configuration folder; the tests keep them in a folder of their own.
    QTemporaryDir settings_dir;
    if (!settings_dir.isValid()) {
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", settings_dir.path().toUtf8());
    twk::app::use_device_pixels();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
