#include "app/window/qt_translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace twk::app {

QTranslator* install_qt_translation(QCoreApplication& application) {
    // Owned by the application, so it lives as long as the texts it gives.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QString::fromLatin1(QT_TRANSLATION_FILE)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace twk::app
