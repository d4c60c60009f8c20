// twk_picture_rendition, run as the build runs it: what it writes must show
// in the window exactly as the original it stands for.
#include "app/window/picture_files.h"
#include "app/window/window_texts.h"
#include "window_fixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// A picture with edges and partly transparent pixels, where any difference
// in filtering or storage would show.
void write_pattern(const fs::path& path, int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int y = 0; y < height; y += 14) {
        for (int x = (y / 14) % 2 * 14; x < width; x += 28) {
            painter.fillRect(x, y, 14, 14, QColor(20, 30, 40, 255 - (x + y) % 200));
        }
    }
    painter.end();
    ASSERT_TRUE(image.save(qpath(path), format)) << path;
}

// Grey squares of many shades on white, opaque or with one pixel that is not.
void write_grey_pattern(const fs::path& path, int width, int height, bool one_translucent) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x / 10 + y / 10) % 2 == 1) {
                const int shade = (x * 7 + y * 3) % 256;
                image.setPixel(x, y, qRgb(shade, shade, shade));
            }
        }
    }
    if (one_translucent) {
        image.setPixel(width / 2, height / 2, qRgba(40, 40, 40, 128));
    }
    ASSERT_TRUE(image.save(qpath(path), "PNG")) << path;
}

// The pixels the window shows for a picture file, read and scaled as a tile does.
QImage shown(const fs::path& file) {
    app::WindowEnvironment env;
    app::PictureFiles pictures(env);
    const auto pixmap = pictures.load_scaled(qpath(file), app::QR_IMAGE_SIZE);
    return pixmap ? pixmap->toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
}

CommandResult run_rendition(const fs::path& input, const fs::path& output) {
    return run_command(shell_quote(TWK_PICTURE_RENDITION_EXECUTABLE) + " " +
                       shell_quote(input.string()) + " " + shell_quote(output.string()) + " 2>&1");
}

TEST(PictureRendition, QrPicturesShowAsTheirOriginalsOtherFilesAreCopied) {
    struct Case {
        const char* name;
        fs::path source;  // written by `write` when empty
        std::function<void(const fs::path&)> write;
        std::optional<QSize> rendered;  // nothing: copied byte for byte
        bool grey = false;              // stored as 8-bit grey
    };
    const fs::path assets = TWK_SOURCE_QR_ASSETS;
    const Case cases[] = {
        {"wechat_author_qr.png", assets / "wechat_author_qr.png", {}, QSize(249, 249), true},
        {"wechat_public_qr.png", assets / "wechat_public_qr.png", {}, QSize(250, 250), true},
        {"twk_author_wechat_qr.png",
         {},
         [](const fs::path& file) { write_grey_pattern(file, 500, 300, false); },
         QSize(250, 150),
         true},
        {"twk_public_wechat_qr.png",
         {},
         [](const fs::path& file) { write_grey_pattern(file, 500, 300, true); },
         QSize(250, 150),
         false},
        {"twk_public_wechat_qr.jpg",
         {},
         [](const fs::path& file) { write_pattern(file, 700, 300, "PNG"); },
         QSize(250, 107)},
        {"wechat_author_qr.bmp",
         {},
         [](const fs::path& file) { write_pattern(file, 90, 120, "BMP"); },
         QSize(187, 250)},
        {"wechat_public_qr.png",
         {},
         [](const fs::path& file) { write_pattern(file, 250, 200, "PNG"); },
         std::nullopt},
        {"wechat_author_qr.jpeg",
         {},
         [](const fs::path& file) { write_bytes(file, "\x89PNG\r\n\x1a\n not really"); },
         std::nullopt},
        {"bris_manager_icon.png", assets / "bris_manager_icon.png", {}, std::nullopt},
        {"other_picture.png",
         {},
         [](const fs::path& file) { write_pattern(file, 500, 500, "PNG"); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const fs::path input = temp / "in" / c.name;
        fs::create_directories(input.parent_path());
        if (c.write) {
            c.write(input);
        } else {
            fs::copy_file(c.source, input);
        }
        const fs::path output = temp / "out" / c.name;
        fs::create_directories(output.parent_path());

        const CommandResult result = run_rendition(input, output);
        ASSERT_EQ(result.exit_code, 0) << c.name << ": " << result.output;
        // A damaged picture may draw a warning from the decoder, never an error of ours.
        EXPECT_EQ(result.output.find("twk_picture_rendition"), std::string::npos) << c.name;
        if (!c.rendered) {
            EXPECT_EQ(read_bytes(output), read_bytes(input)) << c.name;
            continue;
        }
        const QImage written(qpath(output), "PNG");
        EXPECT_EQ(written.size(), *c.rendered) << c.name;
        EXPECT_EQ(written.format() == QImage::Format_Grayscale8, c.grey) << c.name;
        const QImage original = shown(input);
        ASSERT_EQ(original.size(), *c.rendered) << c.name;
        // Not scaled again on reading, not a pixel changed by storing.
        EXPECT_TRUE(shown(output) == original) << c.name;
    }
}

TEST(PictureRendition, FailuresSayWhichFileAndLeaveNoOutput) {
    TempDir temp;
    write_pattern(temp / "wechat_public_qr.png", 500, 500, "PNG");
    write_pattern(temp / "other.png", 500, 500, "PNG");
    const auto copying = [](const fs::path& input, const fs::path& output) {
        return "cannot copy " + input.string() + " to " + output.string();
    };
    struct Case {
        fs::path input;
        fs::path output;
        std::string message;  // after the program's name
    };
    const Case cases[] = {
        // Read and scaled, but the folder to write in is missing.
        {temp / "wechat_public_qr.png", temp / "missing" / "wechat_public_qr.png",
         (temp / "missing" / "wechat_public_qr.png").string() + ": "},
        // Copied, into a missing folder.
        {temp / "other.png", temp / "missing" / "other.png",
         copying(temp / "other.png", temp / "missing" / "other.png") + ": "},
        // Absent: a QR picture that cannot be read is copied, and that fails.
        {temp / "wechat_author_qr.png", temp / "out.png",
         copying(temp / "wechat_author_qr.png", temp / "out.png") + ": "},
        {temp / "absent.png", temp / "out.png",
         copying(temp / "absent.png", temp / "out.png") + ": "},
    };
    for (const Case& c : cases) {
        const CommandResult result = run_rendition(c.input, c.output);
        EXPECT_EQ(result.exit_code, 1) << c.input;
        EXPECT_EQ(result.output.rfind("twk_picture_rendition: " + c.message, 0), 0u)
            << result.output;
        EXPECT_FALSE(fs::exists(c.output)) << c.output;
    }
    // The inputs are left as they were.
    EXPECT_EQ(QImage(qpath(temp / "wechat_public_qr.png")).size(), QSize(500, 500));
    EXPECT_EQ(QImage(qpath(temp / "other.png")).size(), QSize(500, 500));
    const CommandResult usage =
        run_command(shell_quote(TWK_PICTURE_RENDITION_EXECUTABLE) + " 2>&1");
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_EQ(usage.output, "usage: twk_picture_rendition INPUT OUTPUT\n");
}

}  // namespace
}  // namespace twk::test
