// GB18030, the superset of code page 936, decoded by ICU.
#include "core/text/gb18030.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace twk::text {

namespace {

// Runs on every way out, the throw and both failure returns included; unique_ptr skips it when
// ucnv_open gave null.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::optional<std::string> gb18030_to_utf8(std::string_view bytes) {
    if (bytes.empty()) {
        return std::string();
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("GB18030", &status));
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU converter GB18030: ") + u_errorName(status));
    }
    // ICU's default callback would put U+FFFD in place of bad bytes and report success. With the
    // stop callback a bad or cut-off sequence sets an error in status, which becomes the empty
    // result below.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    // One byte never becomes more than one UTF-16 unit, nor does a pair more
    // than two.
    std::vector<UChar> units(bytes.size() + 1);
    const int32_t length =
        ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Three bytes per UTF-16 unit is the most UTF-8 needs: a unit on its own takes up to three, a
    // surrogate pair four for its two.
    std::string out(static_cast<std::size_t>(length) * 3, '\0');
    int32_t written = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length,
                &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace twk::text
