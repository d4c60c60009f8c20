// The window tests need an application object before any widget exists.
#include "window_main.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Never a real display, also when the test list is read at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    twk::app::use_device_pixels();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
