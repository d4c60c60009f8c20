// libzip loaded at the first archive (see libzip_functions.h). The name is the
// library's own soname, read from the library the build found, so the loaded
// library is the one whose header the reader was compiled against.
#include "core/archive/libzip_functions.h"
#include "core/installer_error.h"

#include <dlfcn.h>

namespace twk {

namespace {

std::string last_dl_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

template <typename Function>
void find(void* library, const std::string& name, const char* symbol, Function& function) {
    dlerror();
    void* address = dlsym(library, symbol);
    if (address == nullptr) {
        throw InstallerError("cannot find " + std::string(symbol) + " in " + name + ": " +
                             last_dl_error());
    }
    function = reinterpret_cast<Function>(address);
}

}  // namespace

LibzipFunctions load_libzip(const std::string& name) {
    // Never unloaded: the functions stay valid for the rest of the process.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw InstallerError("cannot load " + name + ": " + last_dl_error());
    }
    LibzipFunctions functions{};
    find(library, name, "zip_error_init", functions.error_init);
    find(library, name, "zip_error_fini", functions.error_fini);
    find(library, name, "zip_error_strerror", functions.error_strerror);
    find(library, name, "zip_error_code_zip", functions.error_code_zip);
    find(library, name, "zip_error_set", functions.error_set);
    find(library, name, "zip_source_file_create", functions.source_create);
    find(library, name, "zip_source_function_create", functions.source_function_create);
    find(library, name, "zip_source_free", functions.source_free);
    find(library, name, "zip_open_from_source", functions.open_from_source);
    find(library, name, "zip_discard", functions.discard);
    find(library, name, "zip_get_error", functions.get_error);
    find(library, name, "zip_get_num_entries", functions.get_num_entries);
    find(library, name, "zip_get_name", functions.get_name);
    find(library, name, "zip_stat_init", functions.stat_init);
    find(library, name, "zip_stat_index", functions.stat_index);
    find(library, name, "zip_compression_method_supported", functions.compression_method_supported);
    find(library, name, "zip_fopen_index", functions.fopen_index);
    find(library, name, "zip_fread", functions.fread);
    find(library, name, "zip_file_get_error", functions.file_get_error);
    find(library, name, "zip_fclose", functions.fclose);
    return functions;
}

const LibzipFunctions& libzip() {
    // Made once, by whichever thread comes first; a failure leaves it to be
    // tried again.
    static const LibzipFunctions functions = load_libzip(TWK_LIBZIP_SONAME);
    return functions;
}

}  // namespace twk
