/*
 * Fills the table of libzip functions with the addresses of the linked symbols, so callers use the
 * same libzip() call here as where the library is loaded at run time.
 */
#include "core/archive/libzip_functions.h"

namespace twk {

namespace {

#if defined(_WIN32)
// Picked by the same _WIN32 test that declares the member's type in the header; change both
// together or the initializer no longer compiles.
constexpr auto source_create = &zip_source_win32w_create;
#else
constexpr auto source_create = &zip_source_file_create;
#endif

}  // namespace

// Nothing is loaded here, so this version has no failure to throw.
const LibzipFunctions& libzip() {
    // Initializers must keep the struct's member order, and a member left out would silently be a
    // null pointer.
    static const LibzipFunctions functions{
        .error_init = &zip_error_init,
        .error_fini = &zip_error_fini,
        .error_strerror = &zip_error_strerror,
        .error_code_zip = &zip_error_code_zip,
        .error_set = &zip_error_set,
        .source_create = source_create,
        .source_function_create = &zip_source_function_create,
        .source_free = &zip_source_free,
        .open_from_source = &zip_open_from_source,
        .discard = &zip_discard,
        .get_error = &zip_get_error,
        .get_num_entries = &zip_get_num_entries,
        .get_name = &zip_get_name,
        .stat_init = &zip_stat_init,
        .stat_index = &zip_stat_index,
        .compression_method_supported = &zip_compression_method_supported,
        .fopen_index = &zip_fopen_index,
        .fread = &zip_fread,
        .file_get_error = &zip_file_get_error,
        .fclose = &zip_fclose,
    };
    return functions;
}

}  // namespace twk
