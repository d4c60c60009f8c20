/*
 * Checks the text side of the installer without touching files: how a registration block is built,
 * found, read, replaced and removed. A name is written into its block as a Python literal and must
 * come back from it unchanged, because the name read back decides whose block it is.
 * upsert_init_text and cleanup_init_text are then tested on that ownership: they change the blocks
 * of the given name and leave other names and user lines in place. The helpers at the top build
 * inputs and expected results from the installer's own functions, so only the first test spells
 * the block out.
 */
#include "core/initpy/init_text.h"

#include "core/initpy/python_literal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twk {
namespace {

// Held as std::string so that the tests can join the markers to other text with +.
const std::string kStart(INIT_BLOCK_START);
const std::string kEnd(INIT_BLOCK_END);

std::string block(std::string_view name) {
    return build_init_block(name);
}
// A found block ends with its end marker, while build_init_block adds one LF after it. Dropping
// that LF gives the text to compare with, and lets a test put other text on the marker's line.
std::string block_without_lf(std::string_view name) {
    std::string b = build_init_block(name);
    b.pop_back();
    return b;
}
std::string fresh(std::string_view name) {
    return new_init_text(name);
}

// A marked block around an arbitrary body.
std::string marked(std::string_view body) {
    // The body must bring its own final LF, or the end marker would share its last line. No LF
    // follows the marker, so callers add one where the next line starts.
    return kStart + "\n" + std::string(body) + kEnd;
}

// Spelled out in full, because the other tests build their expectations with build_init_block and
// would follow a changed wording without notice.
TEST(RegistrationBlock, HasTheTwelveLinesForTarnwick) {
    const std::string expected =
        "# >>> Tarnwick plugin one-click installer starting. >>>\n"
        "# Automatically written by the Tarnwick plugin one-click installer. Please do not modify "
        "this code block manually.\n"
        "import nuke\n"
        "\n"
        "nuke_version_major = int(nuke.NUKE_VERSION_MAJOR)\n"
        "\n"
        "if nuke_version_major >= 13:\n"
        "    nuke.pluginAddPath('./Tarnwick')\n"
        "    nuke.tprint('Tarnwick' + \" Loading Successfully, current version: \" + "
        "str(nuke_version_major))\n"
        "else:\n"
        "    nuke.tprint('Tarnwick' + \" NOT loaded. Current Nuke version (\" + "
        "str(nuke_version_major) + \") is below 13.\")\n"
        "# <<< Tarnwick plugin one-click installer finished. <<<\n";
    EXPECT_EQ(build_init_block("Tarnwick"), expected);
    // Python rejects indentation that mixes tabs and spaces inconsistently, so the block keeps to
    // spaces.
    EXPECT_EQ(build_init_block("Tarnwick").find('\t'), std::string::npos);
}

// The unmarked form is the same code without the two comment lines at the top and the end marker:
// 12 - 3 = 9 lines, hence nine LFs. Since it is a part of the marked block, a plain search for it
// also hits inside one.
TEST(RegistrationBlock, LegacyBlockIsLinesThreeToEleven) {
    const std::string full = build_init_block("Tarnwick");
    const std::string legacy = build_legacy_block("Tarnwick");
    EXPECT_EQ(legacy.rfind("import nuke\n", 0), 0u);
    EXPECT_TRUE(legacy.ends_with(") is below 13.\")\n"));
    EXPECT_NE(full.find(legacy), std::string::npos);
    EXPECT_EQ(std::count(legacy.begin(), legacy.end(), '\n'), 9);
}

// A name with a single quote switches the literal to double quotes, and printable non-ASCII
// characters are written as they are.
TEST(RegistrationBlock, NamesAreWrittenAsPythonLiterals) {
    EXPECT_NE(build_init_block("Tarn'wick").find("    nuke.pluginAddPath(\"./Tarn'wick\")\n"),
              std::string::npos);
    EXPECT_NE(build_init_block("Tarn'wick").find("    nuke.tprint(\"Tarn'wick\" + "),
              std::string::npos);
    EXPECT_NE(build_init_block("中文插件").find("nuke.pluginAddPath('./中文插件')"),
              std::string::npos);
}

struct LiteralCase {
    std::string text;
    std::string literal;
};

class PythonLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

// Goes both ways: the text gives the literal, and reading the literal from position 0 gives the
// text. The length must cover the closing quote as well, since a caller needs it to know where the
// literal ends.
TEST_P(PythonLiteralTest, WritesReprForm) {
    EXPECT_EQ(python_string_literal(GetParam().text), GetParam().literal);
    const auto back = read_canonical_python_literal(GetParam().literal, 0);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value, GetParam().text);
    EXPECT_EQ(back->length, GetParam().literal.size());
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PythonLiteralTest,
    ::testing::Values(
        LiteralCase{"Tarnwick", "'Tarnwick'"}, LiteralCase{"Tarn wick", "'Tarn wick'"},
        LiteralCase{"Tarn'wick", "\"Tarn'wick\""}, LiteralCase{"a'b\"c", "'a\\'b\"c'"},
        LiteralCase{"a\"b", "'a\"b'"}, LiteralCase{"back\\slash", "'back\\\\slash'"},
        LiteralCase{"t\tn\nr\r", "'t\\tn\\nr\\r'"},
        LiteralCase{std::string("nul\0x", 5), "'nul\\x00x'"},
        LiteralCase{"\x1f\x7f", "'\\x1f\\x7f'"}, LiteralCase{"中文", "'中文'"},
        LiteralCase{"nb\u00a0sp", "'nb\\xa0sp'"}, LiteralCase{"\u0085", "'\\x85'"},
        LiteralCase{"ideo\u3000sp", "'ideo\\u3000sp'"}, LiteralCase{"zw\u200bj", "'zw\\u200bj'"},
        LiteralCase{"\ufeff", "'\\ufeff'"}, LiteralCase{"\U000E0001", "'\\U000e0001'"},
        LiteralCase{"\U0001F600", "'\U0001F600'"}, LiteralCase{"", "''"}));

// Each of these differs from what the writer would produce: double quotes without need, escapes
// for the printable A and é, no closing quote, an unknown escape, a one-digit \x and a raw line
// break. Most are valid or nearly valid Python, yet accepting them would break the rule that one
// name has one literal.
TEST(PythonLiteral, OnlyTheCanonicalFormIsReadBack) {
    for (const std::string not_canonical :
         {"\"Tarnwick\"", "'\\x41'", "'\\u00e9'", "'é", "'a\\qb'", "'\\xa'", "'a\nb'"}) {
        EXPECT_FALSE(read_canonical_python_literal(not_canonical, 0).has_value()) << not_canonical;
    }
}

struct NewlineCase {
    std::string in;
    std::string out;
};

// CR LF is one break, and a CR or LF alone is one too. So \r\r\n is a lone CR and then a pair, two
// breaks, and \n\r is also two because the order is not that of a pair.
TEST(NormalizeNewlines, ConvertsEveryBreakToLf) {
    const std::vector<NewlineCase> cases = {
        {"a\r\nb", "a\nb"},   {"a\rb", "a\nb"},   {"a\r\r\nb", "a\n\nb"}, {"a\n\rb", "a\n\nb"},
        {"\r\n\r\n", "\n\n"}, {"plain", "plain"}, {"end\r", "end\n"},     {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_newlines(c.in), c.out) << c.in;
    }
}

// White space is trimmed from the two ends of the whole path only, including U+3000 and U+00A0, so
// x/ y keeps the space in its last part. Backslashes separate like slashes, and empty and . parts
// are dropped: ./a/./b// leaves a and b, and the last one counts. A .. is not resolved, and letter
// case stays.
TEST(NormalizePluginDirName, KeepsTheLastComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  plugins\\Tarnwick\\  ", "Tarnwick"},
        {"./a/./b//", "b"},
        {"x/ y", " y"},
        {"././", ""},
        {"/", ""},
        {"", ""},
        {"Tarnwick/..", ".."},
        {"TarnWick", "TarnWick"},
        {"\u3000Tarnwick\u00a0", "Tarnwick"},
        {"a/b c ", "b c"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normalize_plugin_dir_name(in), out) << in;
    }
}

// An empty value means that no call in the block could be read.
struct ReadCase {
    std::string call;
    std::optional<std::string> value;
};

// One leading ./ is dropped, so .//x gives /x, but a bare ./ stays whole because nothing would be
// left. The search looks at characters and not at Python syntax: calls in comments, a longer word
// before the call and unequal quotes still match. Variables, prefixed or triple-quoted strings,
// extra arguments and a space before the bracket do not, and the search then moves on to the next
// call.
TEST(PluginDirFromBlock, ReadsTheFirstReadableCall) {
    const std::vector<ReadCase> cases = {
        {"nuke.pluginAddPath('./Tarnwick')", "Tarnwick"},
        {"nuke.pluginAddPath(\"Tarnwick\")", "Tarnwick"},
        {"nuke.pluginAddPath( './Tarnwick' )", "Tarnwick"},
        {"nuke.pluginAddPath(\n\t'./Tarnwick'\n)", "Tarnwick"},
        {"nuke.pluginAddPath('plugins/Tarnwick')", "plugins/Tarnwick"},
        {"nuke.pluginAddPath('./')", "./"},
        {"nuke.pluginAddPath('.//x')", "/x"},
        {"nuke.pluginAddPath('a\\xa0b')", "a\\xa0b"},
        {"nuke.pluginAddPath('./Tarnwick\")", "Tarnwick"},
        {"mynuke.pluginAddPath('./X')", "X"},
        {"# nuke.pluginAddPath('./Commented')", "Commented"},
        {"nuke.pluginAddPath(path)", std::nullopt},
        {"nuke.pluginAddPath(r'./X')", std::nullopt},
        {"nuke.pluginAddPath('''./X''')", std::nullopt},
        {"nuke.pluginAddPath('./X', 1)", std::nullopt},
        {"nuke.pluginAddPath ('./X')", std::nullopt},
        {"nuke.pluginAddPath('')", std::nullopt},
        {"nuke.pluginAddPath(\"Tarn'wick\")", std::nullopt},
        {"nuke.pluginAddPath(path)\nnuke.pluginAddPath('./Second')", "Second"},
        {"nuke.pluginAddPath('./First')\nnuke.pluginAddPath('./Second')", "First"},
    };
    // The call is searched inside a full marked block, as it would stand in a file.
    for (const auto& c : cases) {
        EXPECT_EQ(PLUGIN_DIR_FROM_BLOCK_PATTERN.search(marked(c.call + "\n")), c.value) << c.call;
    }
}

// Names whose literal needs quotes or escapes still read back as themselves.
TEST(PluginDirFromBlock, EveryWrittenNameReadsBackAsItself) {
    const std::vector<std::string> names = {
        "Tarnwick",  "Tarn'wick", "a'b\"c",   "a\"b",        "nb\u00a0sp", "ideo\u3000sp",
        "zw\u200bj", "\ufeffbom", "ctl\x01x", "tab\tx",      "中文插件",   "\U000E0001tag",
        "back\\sl",  "sp ace",    "\x7f",     "line\nbreak", "\U0001F600",
    };
    for (const std::string& name : names) {
        const std::string written = block(name);
        // An empty result never equals a name, so this also fails when no call was found. The name
        // with a line break shows why escapes matter: raw, it would split the call over two lines.
        EXPECT_EQ(PLUGIN_DIR_FROM_BLOCK_PATTERN.search(written), name) << name;
        EXPECT_TRUE(block_contains_package(written, name)) << name;
    }
}

// Both sides are cut to their last path part before they are compared, so plugins/Tarnwick in the
// block and x/Tarnwick with spaces as the argument both mean Tarnwick. Case is kept, and a block
// whose call cannot be read belongs to no name, so it is not touched for one.
TEST(BlockOwnership, ComparesNormalizedNamesExactly) {
    EXPECT_TRUE(block_contains_package(block("Tarnwick"), "Tarnwick"));
    EXPECT_FALSE(block_contains_package(block("tarnwick"), "Tarnwick"));
    EXPECT_FALSE(block_contains_package(block("Other"), "Tarnwick"));
    EXPECT_TRUE(
        block_contains_package(marked("nuke.pluginAddPath('plugins/Tarnwick')\n"), "Tarnwick"));
    EXPECT_TRUE(block_contains_package(block("Tarnwick"), " x/Tarnwick "));
    EXPECT_FALSE(block_contains_package(marked("nuke.pluginAddPath(path)\n"), "Tarnwick"));
}

TEST(FindBlocks, FindsBlocksInOrderWithTheirSpans) {
    // The first block starts at 7, after the five characters of x = 1 and two spaces. Its end is
    // exclusive, and the tail on the marker's line lies outside the span, so an edit cannot
    // swallow it.
    const std::string text = "x = 1  " + block_without_lf("A") + "  # tail\n" + block("B");
    const auto blocks = find_managed_blocks(text);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].start, 7u);
    EXPECT_EQ(blocks[0].text, block_without_lf("A"));
    EXPECT_EQ(blocks[0].end, 7u + blocks[0].text.size());
    EXPECT_EQ(blocks[1].text, block_without_lf("B"));
}

TEST(FindBlocks, PositionsReferToTheNormalizedText) {
    const auto blocks = find_managed_blocks("a\r\n\r\n" + block("A"));
    ASSERT_EQ(blocks.size(), 1u);
    // The five bytes before the block shrink to three once both CR LF pairs become LF. Positions
    // must therefore be applied to the normalized text and not to the original.
    EXPECT_EQ(blocks[0].start, 3u);
}

// Without an end marker there is no telling where the block stops, so the rest of the file is left
// to the user. A complete block before the orphan marker is still found.
TEST(FindBlocks, StartMarkerWithoutEndBeginsNoBlock) {
    EXPECT_TRUE(find_managed_blocks(kStart + "\nimport nuke\n").empty());
    const auto blocks = find_managed_blocks(block("A") + kStart + "\n");
    EXPECT_EQ(blocks.size(), 1u);
}

// If the block began at the first start marker, replacing or removing it would take user_line
// along. Starting at the last marker before the end keeps the span to what the installer wrote.
TEST(FindBlocks, DamagedBlockStartsAtTheLastStartMarker) {
    const std::string user = kStart + "\nuser_line = 1\n";
    const std::string text = user + block("Tarnwick");
    const auto blocks = find_managed_blocks(text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].start, user.size());
    EXPECT_EQ(blocks[0].text, block_without_lf("Tarnwick"));
}

// The path read from a block is reduced to its last part, so plugins/Deep gives Deep. A first call
// with ./ reduces to nothing, and then the whole block is passed over: its later call is ignored
// and the answer comes from the next block, or is empty. Text outside a complete marked block does
// not count.
TEST(DetectPluginDir, TakesTheFirstBlockThatNamesADirectory) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {"import os\n", std::nullopt},
        {block("Other") + block("Tarnwick"), "Other"},
        {marked("nuke.pluginAddPath(path)\n") + "\n" + block("Second"), "Second"},
        {marked("nuke.pluginAddPath('./')\nnuke.pluginAddPath('./Later')\n") + "\n" + block("Next"),
         "Next"},
        {marked("nuke.pluginAddPath('./')\nnuke.pluginAddPath('./Later')\n"), std::nullopt},
        {kStart + "\nnuke.pluginAddPath('./Orphan')\n", std::nullopt},
        {block("plugins/Deep"), "Deep"},
        {block("Tarn'wick"), "Tarn'wick"},
        {block("nb\u00a0sp"), "nb\u00a0sp"},
        {build_legacy_block("Legacy"), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(detect_plugin_dir_from_init_text(text), expected) << text;
    }
}

// Serves the install and the cleanup tests alike: before is edited for name and must become after.
struct EditCase {
    const char* what;
    std::string before;
    std::string name;
    std::string after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase. It labels a failing case by its description and not by a dump of the object.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.what;
}

class UpsertTextTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(UpsertTextTest, ProducesTheExpectedFile) {
    EXPECT_EQ(upsert_init_text(GetParam().before, GetParam().name), GetParam().after);
}

// Appending trims the end of the text and puts one blank line before the block; inner blank lines
// stay. If blocks of the name exist, each is replaced where it stands, nothing is appended and
// longer runs of blank lines collapse. Expected texts use block() after a hand-edited block
// because the LF that followed the old end marker serves the new one. A blank file becomes a fresh
// one, coding line included, and an unmarked block is no block here, so a marked one is added
// after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpsertTextTest,
    ::testing::Values(
        EditCase{"empty file", "", "Tarnwick", fresh("Tarnwick")},
        EditCase{"white space only", " \n\t\r\n\u3000", "Tarnwick", fresh("Tarnwick")},
        EditCase{"appends after user lines", "import os\r\n\r\n\r\n\r\nx = 1\r\n", "Tarnwick",
                 "import os\n\n\n\nx = 1\n\n" + block("Tarnwick")},
        EditCase{"replacing collapses blank lines",
                 "import os\n\n\n\nx = 1\n\n" + block("Tarnwick"), "Tarnwick",
                 "import os\n\nx = 1\n\n" + block("Tarnwick")},
        EditCase{"replaces where it stands", "a\n" + block("Tarnwick") + "b\n", "Tarnwick",
                 "a\n" + block("Tarnwick") + "b\n"},
        EditCase{"replaces a hand-edited block",
                 "a\n" + marked("nuke.pluginAddPath(\"Tarnwick\")\n") + "\nb\n", "Tarnwick",
                 "a\n" + block("Tarnwick") + "b\n"},
        EditCase{"replaces both blocks of the name",
                 block("Tarnwick") + "mid\n" + block("Tarnwick"), "Tarnwick",
                 block("Tarnwick") + "mid\n" + block("Tarnwick")},
        EditCase{"replaces the first of two blocks, edited by hand",
                 marked("nuke.pluginAddPath(\"./Tarnwick\")\n") + "\nmid\n" + block("Tarnwick"),
                 "Tarnwick", block("Tarnwick") + "mid\n" + block("Tarnwick")},
        EditCase{"replaces the second of two blocks, edited by hand",
                 block("Tarnwick") + "mid\n" + marked("nuke.pluginAddPath('Tarnwick')\n") + "\n",
                 "Tarnwick", block("Tarnwick") + "mid\n" + block("Tarnwick")},
        EditCase{
            "replaces both blocks, each edited by hand, around another name's",
            "a\n" + marked("x = 1\nnuke.pluginAddPath(\"./Tarnwick\")\n") + "\n" + block("Other") +
                marked("nuke.pluginAddPath('plugins/Tarnwick')  # moved\n") + "\nz\n",
            "Tarnwick", "a\n" + block("Tarnwick") + block("Other") + block("Tarnwick") + "z\n"},
        EditCase{"keeps a block of another name", "a\n" + block("Other"), "Tarnwick",
                 "a\n" + block("Other") + "\n" + block("Tarnwick")},
        EditCase{"letter case matters", block("tarnwick"), "Tarnwick",
                 block("tarnwick") + "\n" + block("Tarnwick")},
        EditCase{"keeps text around the markers",
                 "x = 1  " + block_without_lf("Tarnwick") + "  # tail\n", "Tarnwick",
                 "x = 1  " + block_without_lf("Tarnwick") + "  # tail\n"},
        EditCase{"trims the end before appending", "x = 1   \t\n\n\n", "Tarnwick",
                 "x = 1\n\n" + block("Tarnwick")},
        EditCase{
            "legacy block stays", build_legacy_block("Tarnwick"), "Tarnwick",
            build_legacy_block("Tarnwick").substr(0, build_legacy_block("Tarnwick").size() - 1) +
                "\n\n" + block("Tarnwick")},
        EditCase{"quoted name replaces itself", "a\n" + block("Tarn'wick"), "Tarn'wick",
                 "a\n" + block("Tarn'wick")},
        EditCase{"ideographic space name replaces itself", block("x\u3000y") + "z\n", "x\u3000y",
                 block("x\u3000y") + "z\n"},
        EditCase{"damaged block keeps the user lines", kStart + "\nmine = 1\n" + block("Tarnwick"),
                 "Tarnwick", kStart + "\nmine = 1\n" + block("Tarnwick")},
        EditCase{"orphan start marker", kStart + "\n", "Tarnwick",
                 kStart + "\n\n" + block("Tarnwick")}));

class CleanupTextTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(CleanupTextTest, ProducesTheExpectedFile) {
    const TextEdit edit = cleanup_init_text(GetParam().before, GetParam().name);
    EXPECT_EQ(edit.text, GetParam().after);
    // Each case has something to remove, so the flag must be set; the inputs without a match have
    // their own test below.
    EXPECT_TRUE(edit.changed);
}

// Removing a marked block leaves the LF after its end marker, so a, block, b becomes a, a blank
// line, b. An unmarked block takes its last LF along, and a and b end up on neighbouring lines. On
// a shared line the spaces of both sides remain, two and two making four. After that, runs of
// blank lines collapse, both ends are trimmed and one LF closes the text; if nothing is left, the
// coding line stands in.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupTextTest,
    ::testing::Values(
        EditCase{"only content", fresh("Tarnwick"), "Tarnwick",
                 std::string(INIT_CODING_LINE) + "\n"},
        EditCase{"trims the start", "\n\n   first = 1\n\n" + block("Tarnwick"), "Tarnwick",
                 "first = 1\n"},
        EditCase{"joins text around markers",
                 "x = 1  " + block_without_lf("Tarnwick") + "  # tail\n", "Tarnwick",
                 "x = 1    # tail\n"},
        EditCase{"removes both blocks", "a\n" + block("Tarnwick") + "b\n" + block("Tarnwick"),
                 "Tarnwick", "a\n\nb\n"},
        EditCase{"keeps other names and collapses",
                 block("Other") + "\n\n\n" + block("Tarnwick") + "\n\n\nend\n", "Tarnwick",
                 block("Other") + "\nend\n"},
        EditCase{"legacy block everywhere",
                 "a\n" + build_legacy_block("Tarnwick") + "b\n" + build_legacy_block("Tarnwick"),
                 "Tarnwick", "a\nb\n"},
        EditCase{"marked block first, legacy stays",
                 build_legacy_block("Tarnwick") + "\n" + block("Tarnwick"), "Tarnwick",
                 build_legacy_block("Tarnwick")},
        EditCase{"name is normalized", block("Tarnwick"), "plugins\\Tarnwick\\",
                 std::string(INIT_CODING_LINE) + "\n"},
        EditCase{"quoted name", "a\n" + block("Tarn'wick") + "b\n", "Tarn'wick", "a\n\nb\n"},
        EditCase{"no-break space name keeps markers out of legacy removal",
                 "a\n" + block("nb\u00a0sp") + "b\n", "nb\u00a0sp", "a\n\nb\n"},
        EditCase{"damaged block keeps the user lines", kStart + "\nmine = 1\n" + block("Tarnwick"),
                 "Tarnwick", kStart + "\nmine = 1\n"},
        EditCase{"crlf input", "a\r\n" + block("Tarnwick") + "\r\nb\r\n", "Tarnwick", "a\n\nb\n"}));

// The callers need this flag to leave a file alone, so it must be false for an empty text, for
// blocks of another name in either form and for an orphan marker. Only the flag is checked here,
// not the text returned with it.
TEST(CleanupText, ReportsNothingRemovedWhenNoBlockOfTheName) {
    const std::vector<std::string> texts = {std::string(), "import os\n", block("Other"),
                                            kStart + "\n", build_legacy_block("Other")};
    for (const std::string& text : texts) {
        EXPECT_FALSE(cleanup_init_text(text, "Tarnwick").changed) << text;
    }
}

TEST(CleanupText, MarkedAndLegacyAreRemovedOneUninstallAtATime) {
    const std::string both = build_legacy_block("Tarnwick") + "\n" + block("Tarnwick");
    const TextEdit first = cleanup_init_text(both, "Tarnwick");
    ASSERT_TRUE(first.changed);
    // The import line can only come from the unmarked copy now, as the marked block has just been
    // removed.
    EXPECT_NE(first.text.find("import nuke"), std::string::npos);
    const TextEdit second = cleanup_init_text(first.text, "Tarnwick");
    ASSERT_TRUE(second.changed);
    EXPECT_EQ(second.text, std::string(INIT_CODING_LINE) + "\n");
}

// The comparison is with the cleaned original and not the original itself, because editing already
// normalizes line ends and trims. For the empty text, the install writes a fresh file and the
// cleanup leaves the coding line, so cleaning the empty text directly has to give that line too.
TEST(CleanupText, InstallThenCleanupGivesTheCleanedOriginal) {
    const std::vector<std::string> originals = {
        "",
        "import os\r\n\r\n\r\nx = 1  \n",
        "\n\n  indented\n",
        block("Other"),
        "tail   ",
        kStart + "\nstray\n",
    };
    // The names cover a plain literal, one in double quotes and one with an escaped space, since
    // removal must recognize each of these forms.
    for (const std::string name : {"Tarnwick", "Tarn'wick", "a\u3000b"}) {
        for (const std::string& original : originals) {
            const std::string installed = upsert_init_text(original, name);
            EXPECT_EQ(cleanup_init_text(installed, name).text,
                      cleanup_init_text(original, name).text)
                << name << " / " << original;
        }
    }
}

}  // namespace
}  // namespace twk
