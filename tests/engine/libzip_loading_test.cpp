// On Linux libzip is loaded at the first archive; every other engine test
// opens archives through the loaded library. Here: what a library that cannot
// serve gives.
#include "core/archive/libzip_functions.h"
#include "core/installer_error.h"

#include <gtest/gtest.h>

#include <string>

namespace twk::test {
namespace {

TEST(LibzipLoading, ALibraryThatCannotBeLoadedOrLacksAFunctionIsNamed) {
    struct Case {
        const char* library;
        const char* message_start;
    };
    const Case cases[] = {
        {"libtwk-no-such-library.so.1", "cannot load libtwk-no-such-library.so.1: "},
        // zlib is there on every system, and has none of libzip's functions.
        {"libz.so.1", "cannot find zip_error_init in libz.so.1: "},
    };
    for (const Case& c : cases) {
        try {
            load_libzip(c.library);
            ADD_FAILURE() << c.library << " loaded";
        } catch (const InstallerError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u)
                << c.library << ": " << error.what();
        }
    }
}

TEST(LibzipLoading, TheTableIsMadeOnceAndComplete) {
    const LibzipFunctions& functions = libzip();
    EXPECT_EQ(&libzip(), &functions);
    EXPECT_NE(functions.open_from_source, nullptr);
    EXPECT_NE(functions.fclose, nullptr);
    EXPECT_NE(functions.compression_method_supported, nullptr);
}

}  // namespace
}  // namespace twk::test
