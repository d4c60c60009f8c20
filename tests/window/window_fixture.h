#pragma once

#include "app/window/installer_app.h"
#include "test_support.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>

// Readable failure messages for Qt values.
inline std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << text.toStdString();
}
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text << '"';
}
inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << "x" << size.height();
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
}
inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << color.name(QColor::HexArgb).toStdString();
}

namespace twk::test {

using namespace Qt::StringLiterals;

inline QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A picture of one colour, written in the format its name asks for.
inline void write_image(const std::filesystem::path& path, int width, int height,
                        QColor color = Qt::darkGreen, const char* format = nullptr) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(qpath(path), format)) << path;
}

// A window on a root of its own, with its picture folders in a temporary
// folder: "resources" (holding qr_assets), "module" and "app".
class WindowFixture : public ::testing::Test {
  protected:
    void TearDown() override {
        close_window();
        // A PNG icon becomes every later window's icon; later tests start clean.
        QApplication::setWindowIcon(QIcon());
    }

    std::filesystem::path assets_dir() const { return temp.path() / "resources" / "qr_assets"; }
    std::filesystem::path resource_dir() const { return temp.path() / "resources"; }
    std::filesystem::path module_dir() const { return temp.path() / "module"; }
    std::filesystem::path app_dir() const { return temp.path() / "app"; }
    // The home folder; the default target is ".nuke" in it.
    std::filesystem::path home() const { return temp.path() / "home"; }

    app::WindowEnvironment environment() const {
        app::WindowEnvironment env;
        env.resource_dir = qpath(resource_dir());
        env.module_dir = qpath(module_dir());
        env.app_base_dir = [dir = qpath(app_dir())] { return dir; };
        env.default_nuke_dir = [dir = qpath(home() / ".nuke")] { return dir; };
        return env;
    }

    // The window of an earlier build, if any, goes first, then its root.
    void close_window() {
        app.reset();
        root.reset();
    }

    app::InstallerApp& build(app::WindowEnvironment env) {
        close_window();
        root = std::make_unique<QWidget>();
        app = std::make_unique<app::InstallerApp>(*root, std::move(env));
        return *app;
    }
    app::InstallerApp& build() { return build(environment()); }

    // A text broken anew for a narrow card asks each frame around it for a
    // layout pass in turn, one posted event each: the window as a user
    // sees it a moment after it opens.
    static void settle_layout() {
        for (int pass = 0; pass < 12; ++pass) {
            QApplication::processEvents();
        }
    }

    template <typename T>
    T& child(std::string_view name) {
        T* widget = root->findChild<T*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
        if (widget == nullptr) {
            throw std::runtime_error("no widget named " + std::string(name));
        }
        return *widget;
    }

    TempDir temp;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<app::InstallerApp> app;
};

}  // namespace twk::test
