// The platform's own handling of links: telling a symbolic link or a junction
// from what it points to, copying it as the link it is, and removing it alone.
// On Windows the links are made with the system's calls, which the standard
// library of this build does not make.
#include "core/platform/platform.h"
#include "engine_fixture.h"
#include "links.h"

namespace twk::test {
namespace {

namespace fs = std::filesystem;

class Links : public EngineTest {};

TEST_F(Links, AreToldCopiedAsLinksAndRemovedAlone) {
    const fs::path folder = scratch / "folder";
    const fs::path file = scratch / "file.txt";
    write_text(folder / "inside.txt", "inside");
    write_text(file, "file");
    fs::create_directories(scratch / "links");
    fs::create_directories(scratch / "copies");

    enum class Kind { file_link, folder_link, dangling_link, junction };
    const struct {
        const char* title;
        Kind kind;
    } cases[] = {
        {"a link to a file", Kind::file_link},
        {"a link to a folder", Kind::folder_link},
        {"a link to nothing", Kind::dangling_link},
#if defined(_WIN32)
        {"a junction", Kind::junction},
#endif
    };
    std::string not_made;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string name = "link" + std::to_string(n++);
        const fs::path link = scratch / "links" / name;
        const fs::path copy = scratch / "copies" / name;
        const std::optional<std::string> why_not =
            c.kind == Kind::junction      ? make_junction(folder, link)
            : c.kind == Kind::file_link   ? make_symbolic_link(file, link, false)
            : c.kind == Kind::folder_link ? make_symbolic_link(folder, link, true)
                                          : make_symbolic_link(scratch / "nowhere", link, false);
        if (why_not) {
            not_made += std::string("\n") + c.title + ": " + *why_not;
            continue;
        }
        EXPECT_TRUE(platform::is_link(link));

        platform::copy_link(link, copy);
        EXPECT_TRUE(platform::is_link(copy));
        // The copy leads where the link does.
        switch (c.kind) {
            case Kind::file_link:
                EXPECT_EQ(read_bytes(copy), "file");
                break;
            case Kind::folder_link:
            case Kind::junction:
                EXPECT_EQ(read_bytes(copy / "inside.txt"), "inside");
                break;
            case Kind::dangling_link:
                EXPECT_FALSE(fs::exists(copy));
                write_text(scratch / "nowhere", "now here");
                EXPECT_EQ(read_bytes(copy), "now here");
                fs::remove(scratch / "nowhere");
                break;
        }
        // A link where the copy would go is never overwritten.
        EXPECT_THROW(platform::copy_link(link, copy), fs::filesystem_error);

        for (const fs::path& made : {copy, link}) {
            platform::remove_link(made);
            EXPECT_FALSE(fs::exists(fs::symlink_status(made))) << made;
        }
        EXPECT_EQ(read_bytes(folder / "inside.txt"), "inside");
        EXPECT_EQ(read_bytes(file), "file");
    }

    // What is no link.
    for (const fs::path& plain : {folder, file, scratch / "nowhere"}) {
        EXPECT_FALSE(platform::is_link(plain)) << plain;
    }
    EXPECT_THROW(platform::remove_link(scratch / "nowhere"), fs::filesystem_error);

    if (!not_made.empty()) {
        GTEST_SKIP() << "not made here, so not tested:" << not_made;
    }
}

}  // namespace
}  // namespace twk::test
