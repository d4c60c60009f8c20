#pragma once

#include "core/text/utf8_path.h"
#include "scoped_environment.h"
#include "scripted_dialogs.h"
#include "snapshot.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace twk::test {

namespace fs = std::filesystem;

// The window with scripted dialogs, a home folder and a working folder of its
// own inside the temporary folder.
class ActionsFixture : public WindowFixture {
  protected:
    void SetUp() override {
        fs::create_directories(home());
        fs::create_directories(work());
        home_var_.emplace("HOME", path_to_utf8(home()));
        profile_var_.emplace("USERPROFILE", path_to_utf8(home()));
        in_work_.emplace(work());
        dialogs->window_busy = [this] {
            return root != nullptr &&
                   (root->cursor().shape() == Qt::BusyCursor ||
                    !child<QPushButton>(app::widget_names::install_button).isEnabled());
        };
    }

    void TearDown() override {
        in_work_.reset();
        profile_var_.reset();
        home_var_.reset();
        EXPECT_EQ(dialogs->unused_answers(), 0u) << "a scripted dialog never opened";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer stayed";
        WindowFixture::TearDown();
    }

    fs::path work() const { return temp / "work"; }

    app::InstallerApp& open_window(app::WindowEnvironment env) {
        env.dialogs = dialogs;
        build(std::move(env));
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        return *app;
    }
    app::InstallerApp& open_window() { return open_window(environment()); }

    QLineEdit& zip_entry() { return child<QLineEdit>(app::widget_names::zip_entry); }
    QLineEdit& target_entry() { return child<QLineEdit>(app::widget_names::target_entry); }

    // Replaces the entry's text key by key, as a user types it.
    void type_into(QLineEdit& entry, const QString& text) {
        entry.setFocus();
        QTest::keyClick(&entry, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&entry, Qt::Key_Delete);
        for (const QChar c : text) {
            if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
                QTest::keyClick(&entry, static_cast<char>(c.unicode()));
            } else {
                // QTest types Latin-1 only; other characters come as their text.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(&entry, &press);
                QApplication::sendEvent(&entry, &release);
            }
        }
        ASSERT_EQ(entry.text(), text);
    }

    // The button's action runs to its end: the engine's work on the worker
    // and the boxes after it.
    void click(const char* button) {
        QTest::mouseClick(&child<QPushButton>(button), Qt::LeftButton);
        wait_until_idle();
    }
    void press_space_on(const char* button) {
        auto& widget = child<QPushButton>(button);
        widget.setFocus();
        QTest::keyClick(&widget, Qt::Key_Space);
        wait_until_idle();
    }

    // Turns the event loop until no operation runs.
    void wait_until_idle() {
        QElapsedTimer waited;
        waited.start();
        while (app != nullptr && app->busy() && waited.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_FALSE(app != nullptr && app->busy()) << "the operation never ended";
        QCoreApplication::processEvents();
    }

    // The one dialog that the last action opened.
    ScriptedDialogs::Call only_call() {
        EXPECT_EQ(dialogs->calls.size(), 1u);
        if (dialogs->calls.empty()) {
            return {};
        }
        const ScriptedDialogs::Call call = dialogs->calls.back();
        EXPECT_FALSE(call.busy_cursor) << "the busy pointer was still set when the box opened";
        dialogs->calls.clear();
        return call;
    }

    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();

  private:
    std::optional<ScopedVariable> home_var_;
    std::optional<ScopedVariable> profile_var_;
    std::optional<ScopedCurrentFolder> in_work_;
};

// A path relative to the working folder as the window shows it.
inline QString shown(std::initializer_list<QString> parts) {
    QStringList nonempty;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            nonempty << part;
        }
    }
    return nonempty.join(QDir::separator());
}

}  // namespace twk::test
