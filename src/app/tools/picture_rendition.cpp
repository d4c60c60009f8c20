// Writes a picture of the window's resources as the window shows it, for
// compiling in: a QR picture brought to the tiles' size by the window's own
// Lanczos code and stored as a lossless PNG (in grey where it is opaque grey,
// as QR codes are), so that a start neither decodes
// the large original nor scales it. Any other file, or a QR picture that is
// already that size or cannot be read, is copied byte for byte, so the
// window treats it as before. A build tool, not part of the product.
#include "app/widgets/lanczos.h"
#include "app/window/picture_files.h"
#include "app/window/window_texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

bool is_qr_picture_name(const QString& name) {
    const auto named = [&name](QStringView candidate) { return candidate == name; };
    return std::ranges::any_of(twk::app::QR_PUBLIC_FILENAMES, named) ||
           std::ranges::any_of(twk::app::QR_AUTHOR_FILENAMES, named);
}

bool is_opaque_grey(const QImage& image) {
    if (!image.allGray()) {
        return false;
    }
    if (!image.hasAlphaChannel()) {
        return true;
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        if (!std::all_of(line, line + argb.width(), [](QRgb p) { return qAlpha(p) == 255; })) {
            return false;
        }
    }
    return true;
}

// The picture as the tile shows it, when that differs from the file.
QImage scaled_rendition(const QString& input) {
    if (!is_qr_picture_name(QFileInfo(input).fileName())) {
        return {};
    }
    QImageReader reader(input);
    // As the window reads it: the content decides the format.
    reader.setDecideFormatFromContent(true);
    const QImage source = reader.read();
    if (source.isNull() || !twk::app::scaled_size(source.size(), twk::app::QR_IMAGE_SIZE)) {
        return {};
    }
    QImage shown = twk::app::shown_picture(source, twk::app::QR_IMAGE_SIZE);
    if (is_opaque_grey(shown)) {
        // The same pixels in a quarter of the data that a start decodes.
        shown = shown.convertToFormat(QImage::Format_Grayscale8);
    }
    // A side cut to a whole number is not scaled again when the window reads it.
    shown.setText(QLatin1StringView(twk::app::SHOWN_SIZE_KEY),
                  QString::number(twk::app::QR_IMAGE_SIZE));
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: twk_picture_rendition INPUT OUTPUT\n", stderr);
        return 2;
    }
    const QCoreApplication application(argc, argv);
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    if (const QImage rendition = scaled_rendition(input); !rendition.isNull()) {
        QImageWriter writer(output, "PNG");
        if (!writer.write(rendition)) {
            std::fprintf(stderr, "twk_picture_rendition: %s: %s\n", argv[2],
                         writer.errorString().toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }
    std::error_code error;
    std::filesystem::copy_file(argv[1], argv[2], std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
        std::fprintf(stderr, "twk_picture_rendition: cannot copy %s to %s: %s\n", argv[1], argv[2],
                     error.message().c_str());
        return 1;
    }
    return 0;
}
