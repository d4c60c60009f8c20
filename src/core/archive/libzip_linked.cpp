#include "core/archive/libzip_functions.h"

namespace twk {

const LibzipFunctions& libzip() {
    static const LibzipFunctions functions {
        &zip_error_init, &zip_error_fini, &zip_error_strerror, &zip_error_code_zip,
#if defined(_WIN32)
            &zip_source_win32w_create,
#else
            &zip_source_file_create,
#endif
            &zip_source_free, &zip_open_from_source, &zip_discard, &zip_get_error,
            &zip_get_num_entries, &zip_get_name, &zip_stat_init, &zip_stat_index,
            &zip_compression_method_supported, &zip_fopen_index, &zip_fread, &zip_file_get_error,
            &zip_fclose,
    };
    return functions;
}

}  // namespace twk
