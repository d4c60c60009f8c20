/*
 * Exercises the installer window's picture handling with real files in temporary folders, from the
 * list of search folders to what the tiles and the window icon show. A test writes pictures or
 * damaged bytes, describes the folders in a WindowEnvironment, passes it to build() and then asks
 * window.pictures() or the widgets under root. Folders are expected in a fixed order: resources,
 * then module, then application. Files that a tile or the icon should show have to be on disk
 * before build(), because the window picks them while it is built.
 */
#include "app/widgets/qr_placeholder.h"
#include "app/window/picture_files.h"
#include "app/window/window_texts.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// In Qt's own form: forward slashes on Windows too.
QString resolved(const fs::path& path) {
    // canonical() follows links and throws for a path that does not exist, so this helper suits
    // existing folders; the missing-folder case below builds its expected path by hand.
    return QDir::fromNativeSeparators(qpath(fs::canonical(path)));
}

// Fixture whose three search folders exist but are empty when a test body starts.
class QrImages : public WindowFixture {
  protected:
    void SetUp() override {
        // create_directories also makes the parents and accepts a folder that is already there, so
        // the order of the three does not matter.
        for (const fs::path& dir : {assets_dir(), module_dir(), app_dir()}) {
            fs::create_directories(dir);
        }
    }
};

// The expected lists keep search order, and of two equal folders the earlier one stays. Each case
// alters a fresh environment and compares the whole list, so a wrong order fails as well as a
// wrong entry.
TEST_F(QrImages, SearchFoldersAreResolvedAndCaseInsensitivelyUnique) {
    // The module folder is a link where links can be made; the rest of the
    // rule holds either way.
    fs::path real_module = temp / "real_module";
    fs::create_directories(real_module);
    // SetUp made this folder; it has to go first, since a link cannot be created under a name in
    // use. fs::remove deletes a directory only while it is empty.
    fs::remove(module_dir());
    // A returned reason means that the link could not be made, for example for lack of rights. The
    // test then goes on with a plain folder instead of being skipped.
    if (const auto reason = create_symlink_or_reason(real_module, module_dir())) {
        std::cout << "module folder not linked: " << *reason << "\n";
        fs::remove_all(real_module);
        fs::create_directories(module_dir());
        // The expected lists name real_module, so it must now point at the plain folder that took
        // the link's place.
        real_module = module_dir();
    }
    // On a case-sensitive file system this is a second folder beside the application folder;
    // elsewhere it is the same one and the call changes nothing. The two must merge in both
    // situations.
    fs::create_directories(temp / "APP");

    struct Case {
        const char* name;
        // Changes one copy of the default environment; an empty body leaves the three standard
        // folders.
        std::function<void(app::WindowEnvironment&)> change;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"three folders, links followed",
         [](app::WindowEnvironment&) {},
         {resolved(assets_dir()), resolved(real_module), resolved(app_dir())}},
        {"no resource folder",
         [](app::WindowEnvironment& env) { env.resource_dir.clear(); },
         {resolved(real_module), resolved(app_dir())}},
        {"module folder is the application folder",
         [this](app::WindowEnvironment& env) { env.module_dir = qpath(app_dir()); },
         {resolved(assets_dir()), resolved(app_dir())}},
        {"folders differ only in letter case",
         [this](app::WindowEnvironment& env) {
             env.module_dir = qpath(app_dir());
             // The base folder is supplied by a function. The lambda owns its string, so it stays
             // valid after this change function has returned.
             env.app_base_dir = [dir = qpath(temp / "APP")] { return dir; };
         },
         {resolved(assets_dir()), resolved(app_dir())}},
        {"a missing folder stays, made absolute",
         [this](app::WindowEnvironment& env) {
             // "gone" does not exist, so the ".." after it can only be removed from the text of
             // the path. The result is "missing" directly under the resolved temporary folder.
             env.app_base_dir = [dir = qpath(temp / "gone" / ".." / "missing")] { return dir; };
         },
         {resolved(assets_dir()), resolved(real_module),
          QDir::fromNativeSeparators(qpath(fs::canonical(temp.path()) / "missing"))}},
    };
    for (const Case& c : cases) {
        app::WindowEnvironment env = environment();
        c.change(env);
        auto& window = build(env);
        const QStringList dirs = window.pictures().search_dirs();
        EXPECT_EQ(std::vector<QString>(dirs.begin(), dirs.end()), c.expected) << c.name;
    }
}

// The folder is the outer loop of the search and the name the inner one: a late name in the assets
// folder beats the first name beside the executable.
TEST_F(QrImages, LookupTriesEveryNameOfAFolderBeforeTheNextFolder) {
    const QStringList names = app::to_string_list(app::QR_PUBLIC_FILENAMES);
    struct Case {
        const char* name;
        std::vector<fs::path> files;  // relative to the temporary folder
        std::vector<fs::path> folders;
        // Empty when find() should report nothing.
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"nothing anywhere", {}, {}, std::nullopt},
        {"first name in the assets folder",
         {"resources/qr_assets/wechat_public_qr.png", "resources/qr_assets/wechat_public_qr.jpg"},
         {},
         "resources/qr_assets/wechat_public_qr.png"},
        {"a file beside the executable loses to any name in the assets",
         {"app/wechat_public_qr.png", "resources/qr_assets/twk_public_wechat_qr.jpg"},
         {},
         "resources/qr_assets/twk_public_wechat_qr.jpg"},
        {"the module folder comes before the executable's",
         {"app/wechat_public_qr.png", "module/wechat_public_qr.bmp"},
         {},
         "module/wechat_public_qr.bmp"},
        {"beside the executable when nowhere else",
         {"app/wechat_public_qr.jpeg"},
         {},
         "app/wechat_public_qr.jpeg"},
        {"a folder with a picture's name is skipped",
         {"resources/qr_assets/wechat_public_qr.jpg"},
         {"resources/qr_assets/wechat_public_qr.png"},
         "resources/qr_assets/wechat_public_qr.jpg"},
        {"names of the other list do not count",
         {"resources/qr_assets/wechat_author_qr.png"},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A new temporary folder for each case keeps the files of one case out of the next one's
        // search.
        TempDir scratch;
        // Starts from a default environment, not from environment(), so the three folders set here
        // are the ones searched.
        app::WindowEnvironment env;
        env.resource_dir = qpath(scratch / "resources");
        env.module_dir = qpath(scratch / "module");
        env.app_base_dir = [dir = qpath(scratch / "app")] { return dir; };
        for (const fs::path& file : c.files) {
            write_image(scratch.path() / file, 4, 4);
        }
        // Creates directories whose names end like pictures; the lookup must test for a regular
        // file, not just for existence.
        for (const fs::path& folder : c.folders) {
            fs::create_directories(scratch.path() / folder);
        }
        auto& window = build(env);
        const std::optional<QString> found = window.pictures().find(names);
        if (c.expected) {
            // Stops the test before found is dereferenced while empty.
            ASSERT_TRUE(found.has_value()) << c.name;
            // Both sides are resolved, so separators or a temporary folder reached through a link
            // cannot make equal files look different.
            EXPECT_EQ(fs::canonical(found->toStdString()),
                      fs::canonical(scratch / c.expected->string()))
                << c.name;
        } else {
            EXPECT_FALSE(found.has_value()) << c.name;
        }
    }
}

// The factor is the limit divided by the longest side, and fractions are dropped. 300 x 200 gives
// 200 * 250 / 300 = 166.67, shown as 166. Small pictures are enlarged too: 200 x 200 becomes 250 x
// 250.
TEST_F(QrImages, PicturesAreScaledSoTheLongestSideIs250) {
    struct Case {
        int width;
        int height;
        const char* format;
        QSize shown;
    };
    // Two edge cases: 333 * (250 / 333) lands just under 250 in floating point and is cut to 249,
    // and the width of 1 x 1000 would be 0.25 but is kept at 1.
    const Case cases[] = {
        {500, 500, "PNG", {250, 250}},  {200, 200, "PNG", {250, 250}},
        {1000, 600, "PNG", {250, 150}}, {300, 200, "JPEG", {250, 166}},
        {250, 100, "BMP", {250, 100}},  {100, 250, "PNG", {100, 250}},
        {333, 333, "PNG", {249, 249}},  {1, 1000, "PNG", {1, 250}},
    };
    auto& window = build();
    // Numbers the files so that no case is answered by the cached picture of an earlier one.
    int index = 0;
    for (const Case& c : cases) {
        // The content decides the format, whatever the name says.
        const fs::path file = temp / ("picture" + std::to_string(index++) + ".png");
        write_image(file, c.width, c.height, Qt::darkGreen, c.format);
        const auto pixmap = window.pictures().load_scaled(qpath(file), app::QR_IMAGE_SIZE);
        ASSERT_TRUE(pixmap.has_value()) << c.width << "x" << c.height << " " << c.format;
        EXPECT_EQ(pixmap->size(), c.shown) << c.width << "x" << c.height;
    }
    // An empty path is accepted, so the result of find() can be passed on unchecked; a missing
    // file likewise gives an empty result and no exception.
    EXPECT_FALSE(window.pictures().load_scaled(std::nullopt, 250).has_value());
    EXPECT_FALSE(window.pictures().load_scaled(qpath(temp / "missing.png"), 250).has_value());
}

// read_as_png() decides by content: PNG data named .jpg counts, a BMP named .png does not. It
// answers before decoding, so damaged data behind a good signature still yields true.
TEST_F(QrImages, PngContentIsReadByThePngReaderWhateverTheName) {
    struct Case {
        const char* name;
        const char* format;  // written; nothing: damaged bytes after a PNG signature
        bool png;
    };
    const Case cases[] = {
        {"picture.png", "PNG", true},      {"picture.jpg", "PNG", true},
        {"picture.bmp", "PNG", true},      {"named_png.png", "BMP", false},
        {"named_png2.png", "JPEG", false}, {"damaged.png", nullptr, true},
        {"missing.png", "missing", false},
    };
    for (const Case& c : cases) {
        const fs::path file = temp / c.name;
        // Three ways to prepare the file: null writes damaged bytes, "missing" writes nothing, and
        // other values name the format to write.
        if (c.format == nullptr) {
            write_bytes(file, "\x89PNG\r\n\x1a\n not really");
        } else if (std::string_view(c.format) != "missing") {
            write_image(file, 30, 20, Qt::darkRed, c.format);
        }
        // The reader keeps a pointer to the device. Declared first, the device is destroyed last
        // and outlives the reader.
        QFile device(qpath(file));
        QImageReader reader;
        ASSERT_EQ(app::read_as_png(device, reader), c.png) << c.name;
        if (!c.png) {
            // After a refusal the reader must be untouched, so that a caller can still set it up
            // in another way.
            EXPECT_EQ(reader.device(), nullptr) << c.name;
            continue;
        }
        // Damage shows here, as a null image, not in the answer of read_as_png().
        const QImage image = reader.read();
        if (c.format == nullptr) {
            EXPECT_TRUE(image.isNull()) << c.name;
        } else {
            // The same picture as Qt's own choice of reader gives.
            EXPECT_EQ(image, QImage(qpath(file))) << c.name;
            EXPECT_EQ(image.size(), QSize(30, 20)) << c.name;
        }
    }
}

// One cache entry serves several sizes because the unscaled image is what is kept. Had the
// 250-pixel result been cached instead, the later request for 500 could not give back the full
// picture.
TEST_F(QrImages, SourcesAreReadOnceAndKeptAtFullSize) {
    auto& window = build();
    const fs::path file = temp / "Picture.png";
    write_image(file, 500, 400);
    EXPECT_EQ(window.pictures().load_scaled(qpath(file), 250)->size(), QSize(250, 200));
    // Through a link the resolved path is the same entry.
    if (const auto reason = create_symlink_or_reason(file, temp / "link.png")) {
        // Without a link the count below is still 1, so the remaining checks hold unchanged.
        std::cout << "no link read: " << *reason << "\n";
    } else {
        EXPECT_EQ(window.pictures().load_scaled(qpath(temp / "link.png"), 100)->size(),
                  QSize(100, 80));
    }
    // Two requests, by name and by link, but one entry: the key is the resolved path, and the
    // requested size is not part of it.
    EXPECT_EQ(window.pictures().cached_count(), 1u);
    EXPECT_EQ(window.pictures().source_image(qpath(file)).size(), QSize(500, 400));

    // Never read again: the cached image answers even after the file is gone.
    fs::remove(file);
    // The key must come out the same although the file it was resolved from no longer exists.
    EXPECT_EQ(window.pictures().load_scaled(qpath(temp / "Picture.png"), 500)->size(),
              QSize(500, 400));

    // A file that cannot be read leaves no entry, so it is tried again later.
    const fs::path damaged = temp / "damaged.png";
    write_bytes(damaged, "\x89PNG\r\n\x1a\n not really");
    // The same failure has two forms: source_image() throws, while load_scaled() turns it into an
    // empty result.
    EXPECT_THROW(window.pictures().source_image(qpath(damaged)), std::exception);
    EXPECT_FALSE(window.pictures().load_scaled(qpath(damaged), 250).has_value());
    EXPECT_EQ(window.pictures().cached_count(), 1u);
    write_image(damaged, 10, 20);
    // 10 x 20 is enlarged by 250 / 20 = 12.5 to 125 x 250, which shows that the repaired file was
    // read and the earlier failure not remembered.
    EXPECT_EQ(window.pictures().load_scaled(qpath(damaged), 250)->size(), QSize(125, 250));
    EXPECT_EQ(window.pictures().cached_count(), 2u);
}

// What one QR tile displays, copied out of its widgets; picture is empty when the tile has no
// image label.
struct TileContents {
    QString title;
    std::optional<QSize> picture;
    bool placeholder;
};

TileContents tile_contents(QWidget& root, const char* tile_name) {
    auto* tile = root.findChild<QWidget*>(QString::fromLatin1(tile_name));
    // The fatal gtest assertions work only in functions returning void, so a missing tile is
    // reported by an exception, which fails the test.
    if (tile == nullptr) {
        throw std::runtime_error("no tile");
    }
    TileContents contents;
    contents.title = tile->findChild<QLabel*>(u"qrTileTitle"_s)->text();
    if (auto* picture = tile->findChild<QLabel*>(u"qrImage"_s)) {
        contents.picture = picture->pixmap().size();
    }
    // Recorded separately from the picture, so that a tile with both or with neither would be
    // noticed.
    contents.placeholder = tile->findChild<app::QrPlaceholder*>(u"qrPlaceholder"_s) != nullptr;
    return contents;
}

// Lookup goes by existence and decoding comes after it. The author tile finds the damaged PNG,
// stops searching and ends with the placeholder although a good JPEG lies beside it.
TEST_F(QrImages, TilesShowTheFirstFoundPictureOrThePlaceholder) {
    write_image(assets_dir() / "wechat_public_qr.png", 500, 500);
    // A damaged first choice is not replaced by the next name.
    write_bytes(assets_dir() / "wechat_author_qr.png", "not an image");
    write_image(assets_dir() / "wechat_author_qr.jpg", 300, 300, Qt::red, "JPEG");

    auto& window = build();
    const TileContents public_tile = tile_contents(*root, "publicQrTile");
    EXPECT_EQ(public_tile.title, u"微信公众号");
    EXPECT_EQ(public_tile.picture, QSize(250, 250));
    EXPECT_FALSE(public_tile.placeholder);

    const TileContents author_tile = tile_contents(*root, "authorQrTile");
    EXPECT_EQ(author_tile.title, u"作者微信");
    EXPECT_FALSE(author_tile.picture.has_value());
    EXPECT_TRUE(author_tile.placeholder);

    // Holds the pictures that loaded, so the author tile's placeholder adds no entry.
    ASSERT_EQ(window.qr_images.size(), 1u);
    EXPECT_EQ(window.qr_images[0].size(), QSize(250, 250));
}

TEST_F(QrImages, NothingFoundGivesTwoPlaceholders) {
    // Pictures of the right name but the wrong folder kind are not found.
    fs::create_directories(assets_dir() / "wechat_public_qr.png");
    // The directory made above bears a picture's name and must be passed over, which leaves the
    // public tile as empty as the author tile.
    auto& window = build();
    for (const char* tile : {"publicQrTile", "authorQrTile"}) {
        const TileContents contents = tile_contents(*root, tile);
        EXPECT_TRUE(contents.placeholder) << tile;
        EXPECT_FALSE(contents.picture.has_value()) << tile;
    }
    EXPECT_TRUE(window.qr_images.empty());
}

// Checks the drawing by pixel colour in a grabbed image. No picture files exist, so a placeholder
// is present to be found.
TEST_F(QrImages, PlaceholderIsADashedSquareWithCentredText) {
    build();
    auto* placeholder = root->findChild<app::QrPlaceholder*>(u"qrPlaceholder"_s);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), u"二维码未嵌入");
    EXPECT_EQ(placeholder->size(), QSize(252, 252));  // 250 inside a 1-pixel border

    const QImage image = placeholder->grab().toImage();
    const QRgb line = qRgb(0xDC, 0xE6, 0xF5);
    const QRgb white = qRgb(0xFF, 0xFF, 0xFF);
    // Column 0 is the left border and column 251 the right one; (8, 8) lies between the border and
    // the dashed rectangle, which starts at 17.
    EXPECT_EQ(image.pixel(0, 125), line);
    EXPECT_EQ(image.pixel(251, 200), line);
    EXPECT_EQ(image.pixel(8, 8), white);

    // Along the dashed rectangle's top edge (16 in from the drawing area):
    // 4 pixels drawn, 3 left out.
    const int y = 1 + 16;
    // Lengths of alternating drawn and blank stretches, as pairs of "drawn" and pixel count.
    std::vector<std::pair<bool, int>> runs;
    for (int x = 1 + 16; x <= 1 + 234; ++x) {
        const bool drawn = image.pixel(x, y) == line;
        // A change of state opens a new run; otherwise the last run grows by one pixel.
        if (runs.empty() || runs.back().first != drawn) {
            runs.emplace_back(drawn, 0);
        }
        ++runs.back().second;
    }
    // The scan covers 219 pixels, about 31 periods of 7 and so about 62 runs. A solid line would
    // give a single run and leave the loop below nothing to check.
    ASSERT_GT(runs.size(), 50u);
    // The first and last runs are left out because the ends of the scan may cut them short.
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i].second, runs[i].first ? 4 : 3) << "run " << i;
    }
    EXPECT_EQ(image.pixel(1 + 125, y + 10), white);  // not filled

    // The text in the subtext colour, within 60 pixels of the centre.
    int text_pixels = 0;
    QRect text_box;
    for (int py = 0; py < 252; ++py) {
        for (int px = 0; px < 252; ++px) {
            const QRgb p = image.pixel(px, py);
            // Whatever is neither background nor line colour counts as text, which includes the
            // blended pixels at the edges of the glyphs.
            if (p != white && p != line) {
                ++text_pixels;
                // Uniting with a null rectangle gives the other one, so the box needs no special
                // start value.
                text_box |= QRect(px, py, 1, 1);
            }
        }
    }
    // Guards the position checks below, which would mean little for a label that drew next to
    // nothing.
    EXPECT_GT(text_pixels, 50);
    EXPECT_GE(text_box.left(), 1 + 125 - 60);
    EXPECT_LE(text_box.right(), 1 + 125 + 60);
    EXPECT_NEAR(text_box.center().y(), 1 + 125, 3);
}

// The packaged PNGs are decoded on another thread while the window is built;
// a lookup that finds one takes it, any other picture is read at its lookup.
TEST_F(QrImages, PicturesDecodedAheadAreTakenAtTheirLookup) {
    // Of the five entries made here, two should be decoded ahead: the JPEG, the damaged file and
    // the folder are left out without an error.
    write_image(assets_dir() / "wechat_public_qr.png", 500, 500, Qt::darkGreen);
    write_image(assets_dir() / "bris_manager_icon.png", 32, 32, Qt::red);
    write_image(assets_dir() / "wechat_author_qr.jpg", 300, 300, Qt::blue, "JPEG");
    write_bytes(assets_dir() / "damaged.png", "\x89PNG\r\n\x1a\n not really");
    fs::create_directories(assets_dir() / "folder.png");

    const QString folder = app::packaged_picture_dir(qpath(resource_dir()));
    EXPECT_EQ(folder, QDir::cleanPath(qpath(assets_dir())));
    const app::DecodedPictures decoded = app::decode_png_pictures(folder);
    // Keys are full cleaned paths in lower case, so a lookup finds its picture whatever the letter
    // case of its path.
    const auto key = [this](const char* name) {
        return QDir::cleanPath(qpath(assets_dir() / name)).toLower();
    };
    std::vector<QString> keys;
    for (const auto& [name, image] : decoded) {
        keys.push_back(name);
    }
    EXPECT_EQ(keys,
              (std::vector<QString>{key("bris_manager_icon.png"), key("wechat_public_qr.png")}));
    // As read at the lookup, in the form a pixmap keeps.
    const QImage& public_qr = decoded.at(key("wechat_public_qr.png"));
    // The pictures are opaque, so RGB32 loses nothing. QImage treats a different format as a
    // difference, hence the conversion of both sides before the comparison.
    EXPECT_EQ(public_qr.format(), QImage::Format_RGB32);
    EXPECT_EQ(public_qr.convertToFormat(QImage::Format_ARGB32),
              QImage(qpath(assets_dir() / "wechat_public_qr.png"))
                  .convertToFormat(QImage::Format_ARGB32));
    // get() waits for the other thread; its result must equal that of the direct call.
    const app::DecodedPictures in_background = app::decode_png_pictures_in_background(folder).get();
    EXPECT_EQ(in_background, decoded);

    // The files change after decoding: what the window shows tells which it took.
    write_image(assets_dir() / "wechat_public_qr.png", 500, 500, Qt::yellow);
    write_image(assets_dir() / "bris_manager_icon.png", 32, 32, Qt::yellow);
    app::WindowEnvironment env = environment();
    // A promise that is already fulfilled stands in for the background thread, so the outcome does
    // not depend on timing.
    std::promise<app::DecodedPictures> ready;
    ready.set_value(decoded);
    env.decoded_pictures = ready.get_future().share();
    auto& window = build(env);

    ASSERT_EQ(window.qr_images.size(), 2u);
    // Dark green is the decoded picture; yellow would mean that the file was read again.
    EXPECT_EQ(QColor(window.qr_images[0].toImage().pixel(125, 125)), QColor(Qt::darkGreen));
    // A JPEG, read from its file: blue give or take its compression.
    const QRgb author = window.qr_images[1].toImage().pixel(125, 125);
    EXPECT_TRUE(qBlue(author) > 240 && qRed(author) < 16 && qGreen(author) < 16)
        << QColor(author).name().toStdString();
    ASSERT_TRUE(window.window_icon_image().has_value());
    EXPECT_EQ(QColor(window.window_icon_image()->toImage().pixel(16, 16)), QColor(Qt::red));
    // The window uses three pictures here, the two QR codes and the icon, but the cache counts
    // two.
    EXPECT_EQ(window.pictures().cached_count(), 2u);

    // Without pictures decoded ahead, the files are read.
    EXPECT_TRUE(app::decode_png_pictures(QString()).empty());
    // The default environment carries no decoded pictures, so the same folder now yields the
    // yellow file.
    auto& reading = build();
    EXPECT_EQ(QColor(reading.qr_images[0].toImage().pixel(125, 125)), QColor(Qt::yellow));
}

// The first icon file found decides, even if it is damaged. A PNG is also kept in
// window_icon_image() and becomes the application's icon; an ICO is set on this window alone.
TEST_F(QrImages, WindowIconFromTheFirstFoundFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, QColor>> images;  // relative; .ico written as ICO
        std::vector<fs::path> damaged;
        std::optional<QColor> icon;
        // True in the one case where a readable PNG is the first file found.
        bool png;  // kept by the window and given to later windows
    };
    const Case cases[] = {
        {"nothing", {}, {}, std::nullopt, false},
        {"PNG wins within a folder",
         {{"resources/qr_assets/bris_manager_icon.png", Qt::red},
          {"resources/qr_assets/bris_manager_icon.ico", Qt::blue}},
         {},
         QColor(Qt::red),
         true},
        {"only the ICO",
         {{"resources/qr_assets/bris_manager_icon.ico", Qt::blue}},
         {},
         QColor(Qt::blue),
         false},
        {"an ICO in an earlier folder beats a PNG in a later one",
         {{"resources/qr_assets/bris_manager_icon.ico", Qt::blue},
          {"app/bris_manager_icon.png", Qt::red}},
         {},
         QColor(Qt::blue),
         false},
        {"a damaged PNG leaves the default icon",
         {{"resources/qr_assets/bris_manager_icon.ico", Qt::blue}},
         {"resources/qr_assets/bris_manager_icon.png"},
         std::nullopt,
         false},
        {"a damaged ICO is ignored",
         {},
         {"resources/qr_assets/bris_manager_icon.ico"},
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        TempDir scratch;
        app::WindowEnvironment env;
        env.resource_dir = qpath(scratch / "resources");
        env.module_dir = qpath(scratch / "module");
        env.app_base_dir = [dir = qpath(scratch / "app")] { return dir; };
        for (const auto& [file, color] : c.images) {
            // The format follows the extension, so that an .ico file really holds ICO data.
            write_image(scratch.path() / file, 32, 32, color,
                        file.extension() == ".ico" ? "ICO" : "PNG");
        }
        for (const fs::path& file : c.damaged) {
            // In the damaged ICO case no image was written before, so the folder does not exist
            // yet.
            fs::create_directories((scratch.path() / file).parent_path());
            write_bytes(scratch.path() / file, "damaged");
        }
        // The application icon is shared by the whole process. Without the reset, the red PNG of
        // an earlier case would still be set and break the cases that expect none.
        QApplication::setWindowIcon(QIcon());
        auto& window = build(env);
        // Qt sets this attribute when a widget receives an icon of its own, so it tells that apart
        // from one inherited from the application.
        EXPECT_EQ(root->testAttribute(Qt::WA_SetWindowIcon), c.icon.has_value()) << c.name;
        if (c.icon) {
            // Asked for at the size it was written in, so the centre pixel has its original
            // colour.
            const QImage shown = root->windowIcon().pixmap(QSize(32, 32)).toImage();
            ASSERT_FALSE(shown.isNull()) << c.name;
            EXPECT_EQ(QColor(shown.pixel(16, 16)), *c.icon) << c.name;
        }
        EXPECT_EQ(window.window_icon_image().has_value(), c.png) << c.name;
        EXPECT_EQ(!QApplication::windowIcon().isNull(), c.png) << c.name;
    }
}

}  // namespace
}  // namespace twk::test
