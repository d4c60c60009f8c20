#pragma once

#include <zip.h>

#include <string>

namespace twk {

// The libzip functions the zip reader calls, reached through this table. On
// Linux libzip is a shared library that brings libcrypto and libbz2 with it;
// loading and relocating them costs every start of the window several
// milliseconds, although most starts open no archive. There it is loaded at
// the first archive instead; elsewhere the table holds the linked functions.
struct LibzipFunctions {
    decltype(&zip_error_init) error_init;
    decltype(&zip_error_fini) error_fini;
    decltype(&zip_error_strerror) error_strerror;
    decltype(&zip_error_code_zip) error_code_zip;
    decltype(&zip_error_set) error_set;
    // A source for a file, named as the system names files: in UTF-16 on
    // Windows, in bytes elsewhere.
#if defined(_WIN32)
    decltype(&zip_source_win32w_create) source_create;
#else
    decltype(&zip_source_file_create) source_create;
#endif
    decltype(&zip_source_function_create) source_function_create;
    decltype(&zip_source_free) source_free;
    decltype(&zip_open_from_source) open_from_source;
    decltype(&zip_discard) discard;
    decltype(&zip_get_error) get_error;
    decltype(&zip_get_num_entries) get_num_entries;
    decltype(&zip_get_name) get_name;
    decltype(&zip_stat_init) stat_init;
    decltype(&zip_stat_index) stat_index;
    decltype(&zip_compression_method_supported) compression_method_supported;
    decltype(&zip_fopen_index) fopen_index;
    decltype(&zip_fread) fread;
    decltype(&zip_file_get_error) file_get_error;
    decltype(&zip_fclose) fclose;
};

// The table, the library loaded on the first call where it is loaded at all.
// Throws InstallerError when it cannot be loaded; a later call tries again.
const LibzipFunctions& libzip();

// Loads the shared library `name` and finds every function of the table in
// it; throws InstallerError naming the library, or the missing function.
// Linux only, where libzip() uses it.
LibzipFunctions load_libzip(const std::string& name);

}  // namespace twk
