/*
 * Finds picture files by name, decodes and scales them, and puts them on the window as QR tiles or
 * as its icon. A lookup goes through a list of folders without repeats and gives the first match;
 * for a tile, that path then passes through a cached decode and a resize before it becomes a
 * pixmap. Decoding throws when it fails, and the scaling step turns that into an empty result,
 * which leaves the tile with its placeholder. The icon shares the lookup but loads its file
 * directly, past the cache.
 */
#include "app/widgets/box_frame.h"
#include "app/widgets/lanczos.h"
#include "app/widgets/qr_placeholder.h"
#include "app/window/installer_app.h"
#include "app/window/window_texts.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace twk::app {

namespace {

// A leading colon marks a path in Qt's resource system; the two resolvers below only tidy such a
// path and follow no links for it.
bool is_resource_path(const QString& path) {
    return path.startsWith(u':');
}

// Absolute with links followed; a folder that cannot be resolved (it does not
// exist, say) is only made absolute.
QString resolve_folder(const QString& folder) {
    if (is_resource_path(folder)) {
        return QDir::cleanPath(folder);
    }
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// source_image builds its cache key from this, so a relative path, an absolute one and a link to
// the same file all lead to one entry.
QString resolve_file(const QString& path) {
    if (is_resource_path(path)) {
        return QDir::cleanPath(path);
    }
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

// The order of the candidates is their priority in find_picture. Folders that do not exist may
// stay in the result, as the file test there passes over them.
QStringList InstallerApp::picture_search_dirs() const {
    QStringList candidates;
    // An unset folder has to be left out, because QDir takes an empty path for the current
    // directory.
    if (!environment_.resource_dir.isEmpty()) {
        candidates.append(QDir(environment_.resource_dir).filePath(QStringLiteral("qr_assets")));
    }
    if (!environment_.module_dir.isEmpty()) {
        candidates.append(environment_.module_dir);
    }
    if (environment_.app_base_dir) {
        candidates.append(environment_.app_base_dir());
    }

    QStringList folders;
    QStringList seen;
    for (const QString& candidate : candidates) {
        const QString folder = resolve_folder(candidate);
        // Windows treats names without regard to case, so the earlier of two
        // such folders stands for both.
        const QString key = folder.toLower();
        if (!seen.contains(key)) {
            seen.append(key);
            // The folder keeps its own spelling and only the key is lowercase: after C:/App, a
            // later c:/app is dropped and C:/App stays.
            folders.append(folder);
        }
    }
    return folders;
}

std::optional<QString> InstallerApp::find_picture(const QStringList& names) const {
    // Folder by folder: any name in an earlier folder beats every later folder.
    for (const QString& folder : picture_search_dirs()) {
        const QDir dir(folder);
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            // A folder that happens to bear the wanted name does not count as a picture.
            if (QFileInfo(path).isFile()) {
                return path;
            }
        }
    }
    return std::nullopt;
}

// Throws std::runtime_error when the file cannot be decoded. A decoded image stays in the cache,
// so a later change of the file on disk goes unnoticed.
QImage InstallerApp::source_image(const QString& path) {
    const QString key = resolve_file(path).toLower();
    if (const auto cached = source_images_.find(key); cached != source_images_.end()) {
        return cached->second;
    }
    QImageReader reader(path);
    // The content decides the format; the extension may be wrong.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error(reader.errorString().toStdString());
    }
    // Stored only after a successful read, so a file that failed is tried again on the next call.
    source_images_.emplace(key, image);
    return image;
}

std::optional<QPixmap> InstallerApp::load_scaled_picture(const std::optional<QString>& path,
                                                         int max_size) {
    if (!path) {
        return std::nullopt;
    }
    try {
        // The cached image is shared, never changed: scaling makes a new one.
        QImage image = source_image(*path);
        // Without a size from scaled_size the picture goes on at its own size.
        if (const auto size = scaled_size(image.size(), max_size)) {
            image = lanczos_resize(image, *size);
        }
        QPixmap pixmap = QPixmap::fromImage(image);
        if (pixmap.isNull()) {
            return std::nullopt;
        }
        return pixmap;
    } catch (...) {
        // A picture that cannot be shown gives the placeholder, never an error.
        return std::nullopt;
    }
}

// Returns the tile named by its title but not yet placed; the caller puts it into a layout.
BoxFrame* InstallerApp::build_qr_tile(QWidget& parent, const QString& title,
                                      const QStringList& names) {
    auto* tile = new BoxFrame(&parent, surface_colors::panel, surface_colors::panel_border);
    QVBoxLayout* stack = make_stack(*tile, tile->content_margins(symmetric(12, 12)));

    auto* title_label = new QLabel(title, tile);
    title_label->setObjectName(QLatin1StringView(widget_names::qr_tile_title));
    title_label->setTextFormat(Qt::PlainText);
    title_label->setFont(fonts_.font(FontRole::bold));
    title_label->setAlignment(Qt::AlignCenter);
    QPalette title_palette = title_label->palette();
    title_palette.setColor(QPalette::Window, surface_colors::panel);
    title_palette.setColor(QPalette::WindowText, colors_.color(ColorRole::text));
    title_label->setPalette(title_palette);
    title_label->setAutoFillBackground(true);
    place_in_stack(*stack, *title_label, BandPlacement::centred, {0, 0, 0, 10});

    const std::optional<QString> found = find_picture(names);
    const std::optional<QPixmap> image =
        found ? load_scaled_picture(found, QR_IMAGE_SIZE) : std::nullopt;
    if (image) {
        qr_images.push_back(*image);
        auto* picture = new QLabel(tile);
        picture->setObjectName(QLatin1StringView(widget_names::qr_image));
        picture->setPixmap(*image);
        picture->setFrameShape(QFrame::NoFrame);
        QPalette picture_palette = picture->palette();
        picture_palette.setColor(QPalette::Window, surface_colors::panel);
        picture->setPalette(picture_palette);
        picture->setAutoFillBackground(true);
        place_in_stack(*stack, *picture, BandPlacement::centred);
    } else {
        auto* placeholder =
            new QrPlaceholder(tile, QR_IMAGE_SIZE, QR_PLACEHOLDER_TEXT.toString(),
                              fonts_.font(FontRole::small_bold), colors_.color(ColorRole::subtext));
        placeholder->setObjectName(QLatin1StringView(widget_names::qr_placeholder));
        place_in_stack(*stack, *placeholder, BandPlacement::centred);
    }
    return tile;
}

void InstallerApp::apply_window_icon() {
    QStringList names;
    for (const QStringView name : ICON_FILENAMES) {
        names.append(name.toString());
    }
    const std::optional<QString> found = find_picture(names);
    if (!found) {
        return;
    }
    // Only the first file found counts: a broken PNG does not fall back to the ICO.
    const QString suffix = QFileInfo(*found).suffix().toLower();
    if (suffix == u"png") {
        QPixmap pixmap;
        // Here the suffix picks the format, unlike in source_image: a file called .png with other
        // content fails to load and the icon stays as it was.
        if (!pixmap.load(*found, "PNG")) {
            return;
        }
        const QIcon icon(pixmap);
        root.setWindowIcon(icon);
        // Windows opened later (message boxes, choosers) carry it too.
        QApplication::setWindowIcon(icon);
        window_icon_image_ = pixmap;
    } else if (suffix == u"ico") {
        const QIcon icon(*found);
        // Building a QIcon from a path reports no error; an icon without sizes is how an
        // unreadable ICO shows itself.
        if (!icon.availableSizes().isEmpty()) {
            root.setWindowIcon(icon);
        }
    }
}

}  // namespace twk::app
