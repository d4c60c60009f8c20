// Renders the installer window offscreen, on a screen of a chosen size and
// DPI, into a PNG file; optionally after installing an archive, with the
// message box that the install shows.
#include "app/style/point_scaling.h"
#include "app/window/dialogs.h"
#include "app/window/installer_app.h"
#include "app/window/qt_translation.h"
#include "app/window/window_main.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

int usage() {
    std::fputs(
        "usage: twk_window_screenshot OUTPUT.png [WIDTHxHEIGHT] [DPI] "
        "[--scrolled-to-end | --after-install ARCHIVE | --during-install ARCHIVE]\n",
        stderr);
    return 2;
}

// Keeps the boxes open instead of waiting for a user, so they can be pictured.
class PicturedDialogs : public twk::app::Dialogs {
  public:
    explicit PicturedDialogs(QWidget& parent) : parent_(parent) {}

    void info(const QString& title, const QString& text) override {
        show(twk::app::MessageKind::info, title, text);
    }
    bool info_offering(const QString& title, const QString& text, const QString& offer) override {
        show(twk::app::MessageKind::info, title, text, offer);
        return false;
    }
    void error(const QString& title, const QString& text) override {
        show(twk::app::MessageKind::error, title, text);
    }
    bool ask_yes_no(const QString& title, const QString& text) override {
        show(twk::app::MessageKind::question, title, text);
        return false;
    }
    QString open_file(const QString&, const QList<twk::app::FileFilter>&) override { return {}; }
    QString choose_folder(const QString&) override { return {}; }

    QMessageBox* box() const { return box_.get(); }

  private:
    void show(twk::app::MessageKind kind, const QString& title, const QString& text,
              const QString& offer = {}) {
        box_ = twk::app::make_message_box(parent_, kind, title, text, offer);
        box_->setWindowModality(Qt::NonModal);
        box_->show();
    }

    QWidget& parent_;
    std::unique_ptr<QMessageBox> box_;
};

// The window with the box over its middle. The offscreen platform draws no
// window frames, so the box gets a plain one with its title.
QImage window_with_box(QWidget& root, QMessageBox& box) {
    QImage image = root.grab().toImage();
    const QImage content = box.grab().toImage();
    const int title_height = box.fontMetrics().height() + 16;
    const QSize framed(content.width() + 2, content.height() + title_height + 1);
    const QPoint origin((image.width() - framed.width()) / 2,
                        (image.height() - framed.height()) / 2);

    QPainter painter(&image);
    painter.fillRect(QRect(origin, framed), QColor(0x9A, 0xA4, 0xB2));
    const QRect title_bar(origin + QPoint(1, 1), QSize(content.width(), title_height - 1));
    painter.fillRect(title_bar, Qt::white);
    painter.setFont(box.font());
    painter.setPen(QColor(0x1F, 0x29, 0x37));
    painter.drawText(title_bar.adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     box.windowTitle());
    painter.drawImage(origin + QPoint(1, title_height), content);
    return image;
}

// The screen to picture the window on, and the archive to install first.
struct ScreenOptions {
    int width = 1920;
    int height = 1080;
    int dpi = 96;
    const char* archive = nullptr;  // none: the window as it opens
    bool during_install = false;    // pictured while unpacking, not after
    bool scrolled_to_end = false;   // the area under the header scrolled down
};

// Reads everything but the output file; "--after-install ARCHIVE" is taken off
// the end of the arguments, so the application object never sees it.
std::optional<ScreenOptions> parse_arguments(int& argc, char** argv) {
    ScreenOptions options;
    if (argc >= 3 && (std::strcmp(argv[argc - 2], "--after-install") == 0 ||
                      std::strcmp(argv[argc - 2], "--during-install") == 0)) {
        options.during_install = std::strcmp(argv[argc - 2], "--during-install") == 0;
        options.archive = argv[argc - 1];
        argc -= 2;
    } else if (argc >= 2 && std::strcmp(argv[argc - 1], "--scrolled-to-end") == 0) {
        options.scrolled_to_end = true;
        argc -= 1;
    }
    if (argc < 2 || argc > 4) {
        return std::nullopt;
    }
    if (argc >= 3 && std::sscanf(argv[2], "%dx%d", &options.width, &options.height) != 2) {
        return std::nullopt;
    }
    if (argc >= 4) {
        options.dpi = std::atoi(argv[3]);
    }
    if (options.width <= 0 || options.height <= 0 || options.dpi <= 0) {
        return std::nullopt;
    }
    return options;
}

// The offscreen platform reads its screen from a small configuration file,
// written into `folder`; false when it cannot be written. Qt splits the
// platform's arguments at ':', so the file is named from its own folder (a
// Windows drive colon would cut the name short): the caller keeps `folder`
// current until QApplication has started.
bool use_offscreen_screen(const QTemporaryDir& folder, const ScreenOptions& options) {
    const QString config_path = folder.filePath(QStringLiteral("screen.json"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly)) {
        std::fputs("twk_window_screenshot: cannot write the screen configuration\n", stderr);
        return false;
    }
    const std::string json = R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" +
                             std::to_string(options.width) + R"(, "height": )" +
                             std::to_string(options.height) + R"(, "logicalDpi": )" +
                             std::to_string(options.dpi) + R"(, "logicalBaseDpi": 96, "dpr": 1}]})";
    config.write(json.data(), static_cast<qint64>(json.size()));
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screen.json");
    return true;
}

// Qt's offscreen platform on Windows has no system fonts: FreeType reads the
// folder QT_QPA_FONTDIR names, by default the system's own, and takes single
// fonts only (.ttf, .otf), so font collections (.ttc: Microsoft YaHei, Noto
// CJK) are added once the application exists. Elsewhere fontconfig finds them.
void use_font_folder() {
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        qputenv("QT_QPA_FONTDIR",
                QFile::encodeName(qEnvironmentVariable("WINDIR") + QStringLiteral("/Fonts")));
    }
#endif
}

void add_font_collections() {
#ifdef Q_OS_WIN
    const QDir folder(qEnvironmentVariable("QT_QPA_FONTDIR"));
    const QStringList collections = {QStringLiteral("*.ttc")};
    for (const QFileInfo& file : folder.entryInfoList(collections, QDir::Files)) {
        QFontDatabase::addApplicationFont(file.absoluteFilePath());
    }
#endif
}

// As on a user's machine: the archive beside the program, the default target
// in a home folder, both inside `folder`. False when the archive cannot be copied.
bool place_archive_beside_program(twk::app::WindowEnvironment& environment,
                                  const QTemporaryDir& folder, const char* archive) {
    const QString app_dir = folder.filePath(QStringLiteral("app"));
    const QString source = QFile::decodeName(archive);
    QDir().mkpath(app_dir);
    if (!QFile::copy(source, QDir(app_dir).filePath(QFileInfo(source).fileName()))) {
        std::fprintf(stderr, "twk_window_screenshot: cannot copy %s\n", archive);
        return false;
    }
    environment.app_base_dir = [app_dir] { return QDir::toNativeSeparators(app_dir); };
    environment.default_nuke_dir = [home = folder.filePath(QStringLiteral("home"))] {
        return QDir::toNativeSeparators(home + QStringLiteral("/.nuke"));
    };
    return true;
}

// Runs the event loop until `ready` holds; false after a minute without.
bool wait_for(const std::function<bool()>& ready) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > 60'000) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Presses install and pictures the window with the box it shows; nothing
// when no box showed.
std::optional<QImage> picture_after_install(twk::app::InstallerApp& window, QWidget& root,
                                            const PicturedDialogs& dialogs) {
    window.install();
    if (!wait_for([&] { return dialogs.box() != nullptr || !window.busy(); }) ||
        dialogs.box() == nullptr) {
        std::fputs("twk_window_screenshot: the install showed no message box\n", stderr);
        return std::nullopt;
    }
    QApplication::processEvents();
    return window_with_box(root, *dialogs.box());
}

// Holds the engine once half the files are unpacked (the window shows the
// report before), pictures the window with its progress, and lets the engine
// go on.
class HeldEngine {
  public:
    void report(const twk::OperationProgress& progress) {
        const twk::UnpackedAmount& amount = progress.unpacked;
        if (progress.phase != twk::OperationPhase::unpacking ||
            2 * amount.files_done < amount.files_total || amount.files_done < 2) {
            return;
        }
        std::unique_lock lock(mutex_);
        if (released_) {
            return;
        }
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    bool held() {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

std::optional<QImage> picture_during_install(twk::app::InstallerApp& window, QWidget& root,
                                             HeldEngine& engine) {
    window.install();
    const bool held = wait_for([&] { return engine.held() || !window.busy(); }) && engine.held();
    // The report that held the engine was posted before it stopped.
    QApplication::processEvents();
    std::optional<QImage> image;
    if (held) {
        image = root.grab().toImage();
    } else {
        std::fputs("twk_window_screenshot: the install never unpacked a file\n", stderr);
    }
    engine.release();
    wait_for([&] { return !window.busy(); });
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<ScreenOptions> options = parse_arguments(argc, argv);
    if (!options) {
        return usage();
    }
    QTemporaryDir work_dir;
    if (!work_dir.isValid()) {
        std::fputs("twk_window_screenshot: cannot create a temporary folder\n", stderr);
        return 1;
    }
    if (!use_offscreen_screen(work_dir, *options)) {
        return 1;
    }
    const QString start_folder = QDir::currentPath();
    QDir::setCurrent(work_dir.path());

    twk::app::use_device_pixels();
    use_font_folder();
    QApplication application(argc, argv);
    QDir::setCurrent(start_folder);
    add_font_collections();
    twk::app::install_qt_translation(application);
    QWidget root;
    twk::app::configure_point_scaling(root);
    twk::app::WindowEnvironment environment = twk::app::packaged_environment();
    std::shared_ptr<PicturedDialogs> dialogs;
    HeldEngine engine;
    if (options->archive != nullptr) {
        if (!place_archive_beside_program(environment, work_dir, options->archive)) {
            return 1;
        }
        dialogs = std::make_shared<PicturedDialogs>(root);
        environment.dialogs = dialogs;
        if (options->during_install) {
            environment.on_engine_report = [&engine](const twk::OperationProgress& progress) {
                engine.report(progress);
            };
        }
    }
    twk::app::InstallerApp window(root, std::move(environment));
    root.show();
    // A text broken anew for a narrow card asks each frame around it for a
    // layout pass in turn, one posted event each.
    for (int pass = 0; pass < 12; ++pass) {
        QApplication::processEvents();
    }
    if (options->scrolled_to_end) {
        if (auto* area = root.findChild<QScrollArea*>(
                QLatin1StringView(twk::app::widget_names::scroll_area))) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QApplication::processEvents();
        }
    }

    std::optional<QImage> image;
    if (!dialogs) {
        image = root.grab().toImage();
    } else if (options->during_install) {
        image = picture_during_install(window, root, engine);
    } else {
        image = picture_after_install(window, root, *dialogs);
    }
    if (!image) {
        return 1;
    }
    // argv as the application object left it: without the toolkit's own options.
    if (!image->save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "twk_window_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%dx%d\n", image->width(), image->height());
    return 0;
}
