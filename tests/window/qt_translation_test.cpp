// Qt's own texts in the window's language: the chooser that Qt draws itself
// and the context menu of a text field, before and after the translation
// compiled into the executable is installed.
#include "app/window/qt_translation.h"

#include "window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace twk::test {
namespace {

bool has_han(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) {
            return true;
        }
    }
    return false;
}

// The visible texts of the chooser's labels and buttons and of a text field's
// context menu, without the mnemonic marks.
QStringList qt_texts() {
    QStringList texts;
    QFileDialog chooser(nullptr, u"选择插件压缩包"_s);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.show();
    QApplication::processEvents();
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        auto* label = chooser.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        if (label != nullptr) {
            texts << label->text();
        }
    }
    for (QAbstractButton* button : chooser.findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty()) {
            texts << button->text();
        }
    }
    chooser.close();

    QLineEdit entry;
    entry.setText(u"D:/插件.zip"_s);
    const std::unique_ptr<QMenu> menu(entry.createStandardContextMenu());
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    for (QString& text : texts) {
        text.remove(u'&');
    }
    return texts;
}

TEST(QtTranslation, ChooserAndContextMenuSpeakChineseOnceInstalled) {
    const QStringList english = qt_texts();
    // Menu entries carry their shortcut after a tab.
    for (const QString& text :
         {u"Look in:"_s, u"Open"_s, u"Cancel"_s, u"Undo"_s, u"Paste"_s, u"Select All"_s}) {
        EXPECT_TRUE(std::any_of(english.begin(), english.end(), [&](const QString& shown) {
            return shown.section(u'\t', 0, 0) == text;
        })) << text;
    }

    QTranslator* translator = app::install_qt_translation(*qApp);
    ASSERT_NE(translator, nullptr)
        << "the translation is compiled in as " << app::QT_TRANSLATION_FILE;
    const QStringList chinese = qt_texts();
    QCoreApplication::removeTranslator(translator);
    delete translator;

    ASSERT_EQ(chinese.size(), english.size());
    for (qsizetype i = 0; i < chinese.size(); ++i) {
        EXPECT_TRUE(has_han(chinese[i])) << english[i] << " shows as " << chinese[i];
    }
}

}  // namespace
}  // namespace twk::test
