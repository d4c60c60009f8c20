/*
 * Finds, writes and removes the installer's registration block in the text of init.py; nothing
 * here touches the disk. Searching and editing start by turning line breaks into LF, because every
 * span is a byte offset into that normalized text. Marker pairs give the spans, the path literal
 * inside a span gives a directory value, and the normalized last component of that value decides
 * whose block it is. Upserting and cleaning both take their spans from blocks_registering, so they
 * agree on ownership. The block builders are also search patterns: removal of unmarked blocks
 * looks for their exact output.
 */
#include "core/initpy/init_text.h"

#include "core/initpy/python_literal.h"
#include "core/text/unicode_text.h"

namespace twk {

namespace {

// Includes the opening parenthesis, so the byte just after a hit is where the argument, or white
// space before it, begins.
constexpr std::string_view kAddPathCall = "nuke.pluginAddPath(";

bool is_quote(char c) {
    return c == '\'' || c == '"';
}

// Replaces every run of three or more LFs by two.
std::string collapse_blank_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Counts consecutive LFs; the third and later ones are dropped, so "a\n\n\n\nb" becomes
    // "a\n\nb". A line holding only spaces resets the count and survives.
    std::size_t run = 0;
    for (const char c : text) {
        if (c == '\n') {
            if (++run > 2) {
                continue;
            }
        } else {
            run = 0;
        }
        out.push_back(c);
    }
    return out;
}

std::vector<Span> find_block_spans(std::string_view normalized) {
    std::vector<Span> spans;
    std::size_t from = 0;
    while (const auto span = INIT_BLOCK_PATTERN.find(normalized, from)) {
        spans.push_back(*span);
        // Resuming at the end of the last block makes the spans ascending and disjoint, which
        // replace_spans depends on.
        from = span->end;
    }
    return spans;
}

// The plain reading of the literal after the opening parenthesis:
// quote, optional "./", a run without quotes, any quote, white space, ")".
std::optional<std::string> read_plain_literal(std::string_view s, std::size_t pos) {
    if (pos >= s.size() || !is_quote(s[pos])) {
        return std::nullopt;
    }
    std::size_t value_start = pos + 1;
    const std::size_t closing = s.find_first_of("'\"", value_start);
    if (closing == std::string_view::npos || closing == value_start) {
        return std::nullopt;
    }
    // "./" is dropped only when something follows it: './foo' gives foo, while './' stays "./" and
    // later normalizes to an empty name.
    if (s.substr(value_start, 2) == "./" && closing > value_start + 2) {
        value_start += 2;
    }
    std::size_t after = closing + 1;
    after += text::skip_white_space(s, after);
    if (after >= s.size() || s[after] != ')') {
        return std::nullopt;
    }
    return std::string(s.substr(value_start, closing - value_start));
}

// The literal exactly as the installer writes it: repr("./" + name).
std::optional<std::string> read_written_literal(std::string_view s, std::size_t pos) {
    const auto literal = read_canonical_python_literal(s, pos);
    // The value must be "./" plus at least one byte of name; any other canonical literal is left
    // to read_plain_literal.
    if (!literal || literal->value.size() <= 2 || literal->value.compare(0, 2, "./") != 0) {
        return std::nullopt;
    }
    std::size_t after = pos + literal->length;
    after += text::skip_white_space(s, after);
    if (after >= s.size() || s[after] != ')') {
        return std::nullopt;
    }
    return literal->value.substr(2);
}

}  // namespace

std::optional<Span> InitBlockMatcher::find(std::string_view text, std::size_t from) const {
    std::size_t start = text.find(INIT_BLOCK_START, from);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    // The search starts behind the whole start marker, so the two markers cannot overlap. A start
    // marker with no end after it yields no block, and the text from there on stays untouched.
    const std::size_t end_marker = text.find(INIT_BLOCK_END, start + INIT_BLOCK_START.size());
    if (end_marker == std::string_view::npos) {
        return std::nullopt;
    }
    // A later start marker before the end marker means the earlier one lost its
    // end; the user's lines in between belong to no block.
    for (std::size_t next = text.find(INIT_BLOCK_START, start + 1); next < end_marker;
         next = text.find(INIT_BLOCK_START, next + 1)) {
        start = next;
    }
    return Span{start, end_marker + INIT_BLOCK_END.size()};
}

std::optional<std::string> PluginDirMatcher::search(std::string_view block) const {
    for (std::size_t call = block.find(kAddPathCall); call != std::string_view::npos;
         call = block.find(kAddPathCall, call + 1)) {
        std::size_t pos = call + kAddPathCall.size();
        pos += text::skip_white_space(block, pos);
        // The strict reader goes first because the plain one stops at any quote. For the name
        // it's, the installer writes "./it's" in double quotes; the plain reader would stop at the
        // apostrophe, find no parenthesis and give nothing.
        if (auto name = read_written_literal(block, pos)) {
            return name;
        }
        if (auto value = read_plain_literal(block, pos)) {
            return value;
        }
    }
    // A call whose argument neither reader accepts, such as a variable, is passed over, so this is
    // reached only when no call in the block has a readable literal.
    return std::nullopt;
}

std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // CR LF counts as one break and a lone CR as another: "a\r\nb\rc" becomes "a\nb\nc".
            // The text can shrink, so offsets into the result do not fit the original.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<ManagedBlock> find_managed_blocks(std::string_view text) {
    const std::string normalized = normalize_newlines(text);
    std::vector<ManagedBlock> blocks;
    for (const Span& span : find_block_spans(normalized)) {
        // Each block carries its own copy of the text, since the normalized string ends with this
        // function; start and end still refer to that normalized form.
        blocks.push_back(
            {span.start, span.end, normalized.substr(span.start, span.end - span.start)});
    }
    return blocks;
}

std::string normalize_plugin_dir_name(std::string_view value) {
    std::string slashed(text::trim_white_space(value));
    for (char& c : slashed) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string_view rest = slashed;
    // Walks from the right to the last component that is neither empty nor ".". For plugins\foo/./
    // it skips the empty end and the ".", then returns foo. A value made only of slashes, dots as
    // single components and white space gives an empty name.
    while (!rest.empty()) {
        const std::size_t slash = rest.rfind('/');
        const std::string_view component =
            slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (!component.empty() && component != ".") {
            return std::string(component);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest = rest.substr(0, slash);
    }
    return {};
}

bool block_contains_package(std::string_view block_text, std::string_view package_dir_name) {
    const auto value = PLUGIN_DIR_FROM_BLOCK_PATTERN.search(block_text);
    if (!value) {
        return false;
    }
    // Both sides are normalized, so a block registering ./foo/ belongs to foo. The comparison is
    // exact, including upper and lower case.
    return normalize_plugin_dir_name(*value) == normalize_plugin_dir_name(package_dir_name);
}

bool has_block_of(std::string_view text, std::string_view package_dir_name) {
    for (const ManagedBlock& block : find_managed_blocks(text)) {
        if (block_contains_package(block.text, package_dir_name)) {
            return true;
        }
    }
    return false;
}

namespace {

// The blocks of `text` (newlines normalised) that register `name`, in order.
std::vector<Span> blocks_registering(std::string_view text, std::string_view name) {
    std::vector<Span> own;
    for (const Span& span : find_block_spans(text)) {
        if (block_contains_package(text.substr(span.start, span.end - span.start), name)) {
            own.push_back(span);
        }
    }
    return own;
}

// `text` with every span replaced by `replacement`.
std::string replace_spans(std::string_view text, const std::vector<Span>& spans,
                          std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (const Span& span : spans) {
        // Spans must be ascending, disjoint and offsets into this same text; otherwise the
        // unsigned subtraction would wrap around.
        out.append(text.substr(from, span.start - from));
        out.append(replacement);
        from = span.end;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::optional<std::string> detect_plugin_dir_from_init_text(std::string_view text) {
    const std::string normalized = normalize_newlines(text);
    for (const Span& span : find_block_spans(normalized)) {
        const std::string_view block(normalized.data() + span.start, span.end - span.start);
        if (const auto value = PLUGIN_DIR_FROM_BLOCK_PATTERN.search(block)) {
            std::string name = normalize_plugin_dir_name(*value);
            // A block whose value normalizes to nothing, such as './', does not stop the search;
            // the next block gets its turn.
            if (!name.empty()) {
                return name;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> registered_values(std::string_view text,
                                           std::string_view package_dir_name) {
    const std::string normalized = normalize_newlines(text);
    const std::string name = normalize_plugin_dir_name(package_dir_name);
    std::vector<std::string> values;
    for (const Span& span : blocks_registering(normalized, name)) {
        const std::string_view block(normalized.data() + span.start, span.end - span.start);
        // Search has a value here because blocks_registering kept only spans where the same search
        // on the same bytes succeeded. The value is returned as read, not normalized.
        values.push_back(*PLUGIN_DIR_FROM_BLOCK_PATTERN.search(block));
    }
    return values;
}

// Keep this text byte for byte: remove_legacy_unmanaged_block finds old blocks by comparing with
// it, so a changed word or space would leave blocks already on users' disks in place.
std::string build_legacy_block(std::string_view package_dir_name, LiteralForm form) {
    const std::string path_literal =
        python_string_literal("./" + std::string(package_dir_name), form);
    const std::string name_literal = python_string_literal(package_dir_name, form);
    std::string block;
    block += "import nuke\n";
    block += "\n";
    block += "nuke_version_major = int(nuke.NUKE_VERSION_MAJOR)\n";
    block += "\n";
    block += "if nuke_version_major >= 13:\n";
    block += "    nuke.pluginAddPath(" + path_literal + ")\n";
    block += "    nuke.tprint(" + name_literal +
             " + \" Loading Successfully, current version: \" + str(nuke_version_major))\n";
    block += "else:\n";
    block += "    nuke.tprint(" + name_literal +
             " + \" NOT loaded. Current Nuke version (\" + str(nuke_version_major) + \") is below "
             "13.\")\n";
    return block;
}

std::string build_init_block(std::string_view package_dir_name, LiteralForm form) {
    std::string block;
    block += INIT_BLOCK_START;
    block +=
        "\n# Automatically written by the Tarnwick plugin one-click installer. Please do not "
        "modify this code block manually.\n";
    block += build_legacy_block(package_dir_name, form);
    block += INIT_BLOCK_END;
    // Exactly one LF ends the block. upsert_init_text and with_ascii_block cut off the last byte
    // to get a block that stops where a found span stops.
    block += "\n";
    return block;
}

TextEdit remove_legacy_unmanaged_block(std::string_view text, std::string_view package_dir_name) {
    const std::string normalized = normalize_newlines(text);
    // Built in the repr form with the name as given, so only lines written for exactly this name
    // match.
    const std::string legacy = build_legacy_block(package_dir_name);
    std::string out;
    out.reserve(normalized.size());
    bool removed = false;
    std::size_t from = 0;
    for (std::size_t hit = normalized.find(legacy); hit != std::string::npos;
         hit = normalized.find(legacy, from)) {
        out.append(normalized, from, hit - from);
        from = hit + legacy.size();
        removed = true;
    }
    if (!removed) {
        // The text comes back with normalized line breaks even when nothing was found; callers
        // must look at the changed flag.
        return {normalized, false};
    }
    out.append(normalized, from);
    return {std::move(out), true};
}

TextEdit cleanup_init_text(std::string_view text, std::string_view package_dir_name) {
    std::string current = normalize_newlines(text);
    const std::string name = normalize_plugin_dir_name(package_dir_name);

    bool removed = false;
    const std::vector<Span> own = blocks_registering(current, name);
    const bool marked = !own.empty();
    // Marked blocks go first because they contain the same lines as the unmarked form; running the
    // legacy search on them would take the lines and leave bare markers.
    if (marked) {
        current = replace_spans(current, own, "");
        removed = true;
    } else {
        TextEdit legacy = remove_legacy_unmanaged_block(current, name);
        removed = legacy.changed;
        current = std::move(legacy.text);
    }

    // Tidying runs even when nothing was removed, so the returned text may differ while changed is
    // false; remove_init_block then leaves the file alone.
    std::string cleaned(text::trim_white_space(collapse_blank_lines(current)));
    // A file that held nothing but the block keeps the coding line instead of becoming empty.
    if (cleaned.empty()) {
        cleaned = INIT_CODING_LINE;
    }
    cleaned.push_back('\n');
    return {std::move(cleaned), removed, marked};
}

std::string new_init_text(std::string_view package_dir_name) {
    std::string out(INIT_CODING_LINE);
    out += "\n\n";
    out += build_init_block(package_dir_name);
    return out;
}

std::string upsert_init_text(std::string_view text, std::string_view package_dir_name) {
    const std::string normalized = normalize_newlines(text);
    const std::string name = normalize_plugin_dir_name(package_dir_name);
    std::string block = build_init_block(package_dir_name);
    // A span ends at the end marker, and the LF after it stays in the text. Inserting the block
    // with its own LF would add an empty line on each reinstall. The view points into block, which
    // must stay unchanged while it is used.
    const std::string_view block_without_lf(block.data(), block.size() - 1);

    const std::vector<Span> own = blocks_registering(normalized, name);
    // Every block of this name is rewritten in place, so two of them become two fresh copies and
    // the order relative to the user's code is kept. Ownership uses the normalized name, but the
    // new block holds the name as passed in.
    if (!own.empty()) {
        const std::string replaced = replace_spans(normalized, own, block_without_lf);
        std::string out(text::trim_white_space_end(collapse_blank_lines(replaced)));
        out.push_back('\n');
        return out;
    }

    // Only white space at the end is trimmed on this path; blank lines between the user's own
    // lines stay. A file of nothing but white space is treated like a new one.
    const std::string_view rest = text::trim_white_space_end(normalized);
    if (rest.empty()) {
        return new_init_text(package_dir_name);
    }
    std::string out(rest);
    out += "\n\n";
    out += block;
    return out;
}

}  // namespace twk
