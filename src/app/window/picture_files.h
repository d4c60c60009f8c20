#pragma once

#include "app/window/window_environment.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <optional>

namespace twk::app {

// Sets `reader` to read `file` with Qt's own PNG reader alone when the file
// starts as a PNG does; false, the reader untouched, when it cannot be opened
// or is no PNG. Left to find the reader itself, Qt loads every image plugin
// (and the JPEG library) to ask whether it knows the content, which costs the
// window's start more than reading the picture. `file` must outlive the reading.
bool read_as_png(QFile& file, QImageReader& reader);

// The picture as a QR tile shows it: its longest side brought to `max_size`
// by the Lanczos filter (in ARGB32), or the source itself when already that
// long or marked as shown at that size.
QImage shown_picture(const QImage& source, int max_size);

// Every PNG picture in `folder` (a file that starts as a PNG does), decoded by
// Qt's PNG reader and filed as PictureFiles files it; a picture that does not
// decode is left out, so that its lookup reads it and fails as usual.
DecodedPictures decode_png_pictures(const QString& folder);

// decode_png_pictures on a thread of its own.
std::shared_future<DecodedPictures> decode_png_pictures_in_background(const QString& folder);

// The folder of the pictures that travel with the program: "qr_assets" in the
// resource folder; empty when there is no resource folder.
QString packaged_picture_dir(const QString& resource_dir);

// The text key that marks a picture as already brought to a size (its value,
// in decimal) by shown_picture: a 588-pixel side becomes 249, which would
// otherwise be scaled again to 250.
inline constexpr char SHOWN_SIZE_KEY[] = "twk-shown-size";

// The window's pictures on disk: the folders they are looked for in, and each
// picture read once and kept at full size. The QR tiles and the window icon
// take theirs from here.
class PictureFiles {
  public:
    // The folders are the environment's: "qr_assets" in its resource folder,
    // its module folder, and the program's folder, asked afresh at every lookup.
    explicit PictureFiles(const WindowEnvironment& environment);

    // The folders searched, in that order, each absolute with links followed
    // and each once, whatever the letter case.
    QStringList search_dirs() const;
    // The first of `names` in the first folder holding any of them.
    std::optional<QString> find(const QStringList& names) const;
    // The picture at full size, read once; throws when it cannot be read as one.
    QImage source_image(const QString& path);
    // The picture at `path` as the environment decoded it ahead (a PNG), waiting
    // for that to end; nothing when it was not.
    std::optional<QImage> decoded(const QString& path) const;
    // The picture with its longest side brought to `max_size`; nothing when
    // there is no path or the picture cannot be read.
    std::optional<QPixmap> load_scaled(const std::optional<QString>& path, int max_size);
    // How many pictures have been read.
    std::size_t cached_count() const { return source_images_.size(); }

  private:
    QString resource_dir_;
    QString module_dir_;
    std::function<QString()> app_base_dir_;
    std::shared_future<DecodedPictures> decoded_;
    std::map<QString, QImage> source_images_;  // by lower-cased resolved path
};

}  // namespace twk::app
