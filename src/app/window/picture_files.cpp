#include "app/window/picture_files.h"

#include "app/widgets/lanczos.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <stdexcept>

namespace twk::app {

namespace {

constexpr char png_signature[] = "\x89PNG\r\n\x1a\n";

bool is_resource_path(const QString& path) {
    return path.startsWith(u':');
}

// Absolute with links followed; a path that cannot be resolved (it does not
// exist, say) is only made absolute.
QString resolve_path(const QString& path) {
    if (is_resource_path(path)) {
        return QDir::cleanPath(path);
    }
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString picture_key(const QString& path) {
    return resolve_path(path).toLower();
}

}  // namespace

bool read_as_png(QFile& file, QImageReader& reader) {
    if (!file.open(QIODevice::ReadOnly) ||
        file.peek(sizeof png_signature - 1) != QByteArrayView(png_signature)) {
        return false;
    }
    reader.setDevice(&file);
    reader.setFormat("png");
    // Told the format, the reader would still load every plugin to ask it.
    reader.setAutoDetectImageFormat(false);
    return true;
}

QImage shown_picture(const QImage& source, int max_size) {
    if (source.text(QLatin1StringView(SHOWN_SIZE_KEY)) == QString::number(max_size)) {
        return source;
    }
    if (const auto size = scaled_size(source.size(), max_size)) {
        return lanczos_resize(source, *size);
    }
    return source;
}

DecodedPictures decode_png_pictures(const QString& folder) {
    DecodedPictures pictures;
    if (folder.isEmpty()) {
        return pictures;
    }
    try {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            const QString path = dir.filePath(name);
            QFile file(path);
            QImageReader reader;
            if (!read_as_png(file, reader)) {
                continue;
            }
            if (QImage image = reader.read(); !image.isNull()) {
                // In the form a pixmap keeps on screens of 24 bits and more,
                // so that making the pixmap copies nothing.
                image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                        : QImage::Format_RGB32);
                pictures.emplace(picture_key(path), std::move(image));
            }
        }
    } catch (...) {
        // Whatever was not decoded here is read at its lookup.
    }
    return pictures;
}

std::shared_future<DecodedPictures> decode_png_pictures_in_background(const QString& folder) {
    return std::async(std::launch::async, decode_png_pictures, folder).share();
}

QString packaged_picture_dir(const QString& resource_dir) {
    return resource_dir.isEmpty() ? QString()
                                  : QDir(resource_dir).filePath(QStringLiteral("qr_assets"));
}

PictureFiles::PictureFiles(const WindowEnvironment& environment)
    : resource_dir_(environment.resource_dir),
      module_dir_(environment.module_dir),
      app_base_dir_(environment.app_base_dir),
      decoded_(environment.decoded_pictures) {}

QStringList PictureFiles::search_dirs() const {
    QStringList candidates;
    if (const QString packaged = packaged_picture_dir(resource_dir_); !packaged.isEmpty()) {
        candidates.append(packaged);
    }
    if (!module_dir_.isEmpty()) {
        candidates.append(module_dir_);
    }
    if (app_base_dir_) {
        candidates.append(app_base_dir_());
    }

    QStringList folders;
    QStringList seen;
    for (const QString& candidate : candidates) {
        const QString folder = resolve_path(candidate);
        // Windows treats names without regard to case, so the earlier of two
        // such folders stands for both.
        const QString key = folder.toLower();
        if (!seen.contains(key)) {
            seen.append(key);
            folders.append(folder);
        }
    }
    return folders;
}

std::optional<QString> PictureFiles::find(const QStringList& names) const {
    // Folder by folder: any name in an earlier folder beats every later folder.
    for (const QString& folder : search_dirs()) {
        const QDir dir(folder);
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            if (QFileInfo(path).isFile()) {
                return path;
            }
        }
    }
    return std::nullopt;
}

std::optional<QImage> PictureFiles::decoded(const QString& path) const {
    if (!decoded_.valid()) {
        return std::nullopt;
    }
    const DecodedPictures& pictures = decoded_.get();
    if (const auto found = pictures.find(picture_key(path)); found != pictures.end()) {
        return found->second;
    }
    return std::nullopt;
}

QImage PictureFiles::source_image(const QString& path) {
    const QString key = picture_key(path);
    if (const auto cached = source_images_.find(key); cached != source_images_.end()) {
        return cached->second;
    }
    if (std::optional<QImage> image = decoded(path)) {
        source_images_.emplace(key, *image);
        return *image;
    }
    QImageReader reader;
    QFile file(path);
    if (!read_as_png(file, reader)) {
        reader.setFileName(path);
        // The content decides the format; the extension may be wrong.
        reader.setDecideFormatFromContent(true);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error(reader.errorString().toStdString());
    }
    source_images_.emplace(key, image);
    return image;
}

std::optional<QPixmap> PictureFiles::load_scaled(const std::optional<QString>& path, int max_size) {
    if (!path) {
        return std::nullopt;
    }
    try {
        // The cached image is shared, never changed: scaling makes a new one.
        QPixmap pixmap = QPixmap::fromImage(shown_picture(source_image(*path), max_size));
        if (pixmap.isNull()) {
            return std::nullopt;
        }
        return pixmap;
    } catch (...) {
        // A picture that cannot be shown gives the placeholder, never an error.
        return std::nullopt;
    }
}

}  // namespace twk::app
