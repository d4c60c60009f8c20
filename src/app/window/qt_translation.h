#pragma once

class QCoreApplication;
class QTranslator;

namespace twk::app {

// Where the toolkit's own Chinese texts (choosers, the entries' context menu,
// standard dialogs) are compiled into the executable.
inline constexpr char QT_TRANSLATION_FILE[] = ":/translations/qtbase_zh_CN.qm";

// Installs the toolkit's Chinese translation on the application and returns
// it (owned by the application); none when the executable was built without
// it or it cannot be read, and the toolkit then keeps its English texts.
QTranslator* install_qt_translation(QCoreApplication& application);

}  // namespace twk::app
