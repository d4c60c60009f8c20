// The Python interpreter is the oracle for Python literal syntax, for the
// decoding rules it shares with the engine, and for running the block itself.
#include "core/initpy/init_codec.h"
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"
#include "core/initpy/python_literal.h"
#include "core/text/unicode_text.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace twk {
namespace {

namespace fs = std::filesystem;

// Holds the engine's string literals, byte decoding and init.py block to what a real Python
// interpreter makes of the same input. The first two tests send each input to a script as one line
// of hex, so newlines, NULs and invalid bytes survive the trip, and answer i is matched to input i
// by position alone. The later tests install the block into an init.py, run that file as Python
// and compare the calls it prints, in order. Helpers report a failing interpreter without
// stopping, so tests that index its output check the number of lines first.
std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

// Each pair of digits gives one byte, so "c3a9" becomes C3 A9. A lone last digit is dropped, and a
// pair with no hex digit in it, such as "zz", makes std::stoi throw.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A closing newline adds no empty last line, but a blank line in the middle is kept, so the lines
// still match the inputs by index.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs a Python script over one hex-encoded input per line; gives its output lines.
std::vector<std::string> run_python(const test::TempDir& dir, const std::string& script,
                                    const std::vector<std::string>& inputs) {
    const fs::path script_path = dir / "oracle.py";
    const fs::path input_path = dir / "input.txt";
    test::write_bytes(script_path, script);
    std::string input;
    for (const std::string& item : inputs) {
        // An empty item becomes a blank line, which the scripts read back as b''; skipping it
        // would shift every later answer by one.
        input += to_hex(item) + "\n";
    }
    test::write_bytes(input_path, input);
    test::ProcessRequest request;
    request.arguments = {TWK_PYTHON_EXECUTABLE, test::tool_path(script_path)};
    request.input_file = input_path;
    const auto result = test::run_process(request);
    // A script that stops early has printed too few lines. This check records that and goes on, so
    // callers have to compare the sizes before indexing.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return lines_of(result.output);
}

// ICU's short value names, such as "Lu" or "Cn", are spelled like the results of Python's
// unicodedata.category, so the two can be compared as strings.
std::string general_category(char32_t c) {
    return u_getPropertyValueName(UCHAR_GENERAL_CATEGORY, u_charType(static_cast<UChar32>(c)),
                                  U_SHORT_PROPERTY_NAME);
}

// Names that exercise every branch of the literal form.
std::vector<std::string> generated_names() {
    // The pool holds no surrogates: the scripts decode strict UTF-8, and one surrogate would end
    // the run with an exception.
    std::vector<char32_t> pool;
    for (char32_t c = 0; c < 0x100; ++c) {
        pool.push_back(c);  // ASCII, both quotes, backslash, C0 and C1 controls, Latin-1
    }
    for (const char32_t c : {0x00AD, 0x0600, 0x061C, 0x1680, 0x180E, 0x2000, 0x200A, 0x200B,
                             0x200D, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF,
                             0xFFF9, 0xFFFD, 0xFFFE, 0xFFFF, 0xE000, 0xF8FF, 0x0378}) {
        pool.push_back(c);  // spaces, separators, format, private use, unassigned
    }
    for (char32_t c = 0x4E2D; c < 0x4E2D + 64; ++c) {
        pool.push_back(c);  // Chinese
    }
    for (const char32_t c : {0x1F600, 0x20000, 0x1D11E, 0xE0001, 0xE007F, 0xF0000, 0x10FFFD,
                             0x10FFFF, 0x1FFFE, 0x30000, 0x1F1E6}) {
        pool.push_back(c);  // astral: emoji, CJK extension, tags, private use, noncharacters
    }
    std::vector<std::string> names;
    // Each code point first stands alone, so a wrong escape shows up by itself before it is mixed
    // with others.
    for (const char32_t c : pool) {
        std::string one;
        text::append_utf8(one, c);
        names.push_back(one);
    }
    // The fixed seed repeats the same names from run to run with the same standard library; the
    // distributions may draw differently in another one.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    // The limit counts the single names too: 354 of them leave 4646 mixed names of 1 to 12 code
    // points.
    while (names.size() < 5000) {
        std::string name;
        for (int i = length(random); i > 0; --i) {
            text::append_utf8(name, pool[pick(random)]);
        }
        names.push_back(name);
    }
    return names;
}

TEST(PythonOracle, LiteralFormIsPythonsRepr) {
    const test::TempDir dir;
    const std::vector<std::string> names = generated_names();

    // Code points whose category differs between ICU and this interpreter's
    // Unicode database cannot be compared.
    std::set<char32_t> code_points;
    // Decoding the names again, instead of reusing the pool, collects just the code points that
    // occur in them. The set drops repeats and fixes an ascending order.
    for (const std::string& name : names) {
        for (std::size_t i = 0; i < name.size();) {
            const auto cp = text::decode_at(name, i);
            code_points.insert(cp.value);
            i += cp.length;
        }
    }
    // Built in the set's order, which the loop over the categories relies on when it walks the
    // same set again.
    std::vector<std::string> singles;
    for (const char32_t c : code_points) {
        std::string one;
        text::append_utf8(one, c);
        singles.push_back(one);
    }
    const auto categories = run_python(dir,
                                       "import sys, unicodedata\n"
                                       "for line in sys.stdin:\n"
                                       "    s = bytes.fromhex(line.strip()).decode('utf-8')\n"
                                       "    print(unicodedata.category(s))\n",
                                       singles);
    ASSERT_EQ(categories.size(), singles.size());
    std::set<char32_t> differing;
    std::size_t index = 0;
    // The index has to move on for each code point, equal or not, to stay level with the set.
    for (const char32_t c : code_points) {
        if (categories[index++] != general_category(c)) {
            differing.insert(c);
        }
    }

    // The repr comes back as hex because it may hold characters that the interpreter's output
    // encoding cannot print.
    const auto reprs = run_python(dir,
                                  "import sys\n"
                                  "for line in sys.stdin:\n"
                                  "    s = bytes.fromhex(line.strip()).decode('utf-8')\n"
                                  "    print(repr(s).encode('utf-8').hex())\n",
                                  names);
    ASSERT_EQ(reprs.size(), names.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Python decides by category whether repr shows or escapes a character, so one code point
        // with differing categories makes the whole name useless for comparison.
        bool comparable = true;
        for (std::size_t at = 0; at < names[i].size();) {
            const auto cp = text::decode_at(names[i], at);
            comparable = comparable && differing.count(cp.value) == 0;
            at += cp.length;
        }
        if (!comparable) {
            continue;
        }
        ++compared;
        EXPECT_EQ(to_hex(python_string_literal(names[i])), reprs[i])
            << "name hex " << to_hex(names[i]);
    }
    // Skipping names must not empty the test: at least 4000 of the 5000 have to be compared,
    // however far apart the two Unicode databases are.
    EXPECT_GE(compared, 4000u) << differing.size() << " code points differ in category";
}

TEST(PythonOracle, DecodingFallbackAgreesWithPython) {
    const test::TempDir dir;
    // Hand-picked edges of the three steps: 81 30 81 30 is no UTF-8 but one four-byte GB18030
    // character, a lone 80 is neither and ends as Latin-1, and ED A0 80, C0 AF and F4 90 80 80 are
    // a surrogate, an overlong form and a value past U+10FFFF, which strict UTF-8 refuses.
    std::vector<std::string> samples = {
        "",
        "plain\n",
        "\xEF\xBB\xBF# bom\n",
        "# \xD6\xD0\xCE\xC4\n",
        "\x81\x30\x81\x30",
        "\x80",
        "\xFF\xFE",
        "ok \xE4",
        "\xED\xA0\x80",
        "\xC0\xAF",
        "\xF4\x90\x80\x80",
        "\xEF\xBB\xBF\xD6\xD0",
        "# 中文 utf-8\n",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths run from 1 to 9 in turn: i = 0 gives 1, i = 8 gives 9 and i = 9 starts again at 1.
    // Short samples often pass as UTF-8 or GB18030, longer ones seldom do.
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        for (int n = 1 + i % 9; n > 0; --n) {
            s.push_back(static_cast<char>(byte(random)));
        }
        samples.push_back(s);
    }
    // The byte order mark is cut off for the UTF-8 attempt only. EF BB BF D6 D0 fails there, is
    // tried whole as GB18030, where the last D0 lacks its second byte, and ends as five Latin-1
    // characters. Latin-1 maps each byte, so the last step cannot fail.
    const auto decoded = run_python(dir,
                                    "import sys\n"
                                    "def decode(b):\n"
                                    "    try:\n"
                                    "        return 'utf8', (b[3:] if "
                                    "b.startswith(b'\\xef\\xbb\\xbf') else b).decode('utf-8')\n"
                                    "    except UnicodeDecodeError:\n"
                                    "        pass\n"
                                    "    try:\n"
                                    "        return 'gb18030', b.decode('gb18030')\n"
                                    "    except UnicodeDecodeError:\n"
                                    "        return 'latin1', b.decode('latin-1')\n"
                                    "for line in sys.stdin:\n"
                                    "    kind, text = decode(bytes.fromhex(line.strip()))\n"
                                    "    print(kind, text.encode('utf-8').hex())\n",
                                    samples);
    ASSERT_EQ(decoded.size(), samples.size());
    // Looked up with at(), so an encoding outside these three throws and fails the test.
    const std::map<TextEncoding, std::string> names = {{TextEncoding::utf8, "utf8"},
                                                       {TextEncoding::gb18030, "gb18030"},
                                                       {TextEncoding::latin1, "latin1"}};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const DecodedText ours = decode_init_bytes(samples[i]);
        // Encoding and text are compared together, since a right text under a wrong encoding is
        // also an error. For the empty sample both sides are "utf8 " with the space kept.
        EXPECT_EQ(names.at(ours.encoding) + " " + to_hex(ours.text), decoded[i])
            << "bytes " << to_hex(samples[i]);
    }
}

// Calls stay in the order they were printed, so comparing the whole vector also catches an extra,
// missing or misplaced one.
struct NukeRun {
    std::vector<std::string> calls;  // "pluginAddPath <text>" / "tprint <text>"
};

NukeRun run_init_py(const fs::path& nuke_dir, int major) {
    test::ProcessRequest request;
    request.arguments = {TWK_PYTHON_EXECUTABLE, test::tool_path(nuke_dir / "init.py")};
    request.folder = nuke_dir;
    // PYTHONPATH lets "import nuke" find the module in the test data, and the major version is
    // handed over as text in the environment.
    request.environment = {
        {"TWK_NUKE_VERSION_MAJOR", std::to_string(major)},
        {"PYTHONPATH", test::tool_path(fs::path(TWK_TEST_DATA_DIR) / "nuke_standin")},
        {"PYTHONIOENCODING", "utf-8"}};
    // Errors go to their own file, so a warning from the interpreter cannot be taken for a call
    // line.
    request.error_file = nuke_dir / "errors.txt";
    const auto result = test::run_process(request);
    EXPECT_EQ(result.exit_code, 0) << result.output << test::read_bytes(request.error_file);
    NukeRun run;
    for (const std::string& line : lines_of(result.output)) {
        // The space stays with the call's name: "tprint 6869" becomes "tprint hi". Without a
        // space, npos + 1 wraps to 0 and the whole line is read as hex.
        const auto space = line.find(' ');
        run.calls.push_back(line.substr(0, space + 1) + from_hex(line.substr(space + 1)));
    }
    return run;
}

TEST(PythonOracle, TheBlockRegistersTheDirectoryInNuke) {
    // Names that a careless literal would break or alter: either quote and both together, a
    // backslash, a tab, unusual spaces, an invisible character and an astral one.
    const std::vector<std::string> names = {
        "Tarnwick", "Tarn'wick",   "a'b\"c",    "中文插件",  "nb\u00a0sp",
        "\u3000x",  "back\\slash", "zw\u200bj", "tab\tname", "\U0001F600",
    };
    for (const std::string& name : names) {
        const test::TempDir dir;
        // The existing lines end in CRLF and print nothing, so the block has to run after them and
        // all calls seen are its own.
        test::write_bytes(dir / "init.py", "import sys\r\nx = 1\r\n");
        upsert_init_py(dir / "init.py", name);

        EXPECT_EQ(run_init_py(dir.path(), 13).calls,
                  (std::vector<std::string>{
                      "pluginAddPath ./" + name,
                      "tprint " + name + " Loading Successfully, current version: 13"}))
            << name;
        // The same installed file runs again under 12: the block tests the version when it runs,
        // and below 13 it must not add the path.
        EXPECT_EQ(run_init_py(dir.path(), 12).calls,
                  (std::vector<std::string>{"tprint " + name +
                                            " NOT loaded. Current Nuke version (12) is below 13."}))
            << name;
    }
}

}  // namespace
}  // namespace twk

namespace twk {
namespace {

// A file that declares an encoding other than UTF-8 stays in it: the user's
// strings mean what they meant, and a name the declared encoding cannot hold
// is written in Python's ascii() form, which Python reads as the name and the
// installer reads back.
// The Windows build carries ICU's GB18030 converter only; a codec it cannot
// check is treated as one that cannot hold the name.
#if defined(_WIN32)
constexpr bool ICU_HAS_GBK = false;
#else
// Decides what the "gbk, Chinese name" case expects: the name in the file's own encoding when
// true, the ascii() form when false.
constexpr bool ICU_HAS_GBK = true;
#endif

TEST(PythonOracle, ADeclaredEncodingKeepsTheUsersStringsAndStillRegistersTheName) {
    const struct {
        const char* what;
        std::string coding_line;
        std::string user_bytes;  // a string literal's content, in the file's encoding
        std::string user_text;   // what Python makes of it
        std::string name;
        bool escaped;  // whether the name can only be written in ascii() form
    } cases[] = {
        {"latin-1, Chinese name", "# -*- coding: latin-1 -*-", "caf\xe9", "café", "中文插件", true},
        {"latin-1, a name it holds", "# -*- coding: latin-1 -*-", "caf\xe9", "café", "café", false},
        {"gbk, Chinese name", "# coding: gbk", "\xd6\xd0\xce\xc4", "中文", "中文插件",
         !ICU_HAS_GBK},
        {"gbk, a name beyond it", "# coding: gbk", "\xd6\xd0\xce\xc4", "中文", "插件\U0001F600",
         true},
        {"cp1252 read as latin-1, a name only cp1252 has", "# -*- coding: cp1252 -*-", "caf\xe9",
         "café", "\u20acuro", true},
        {"latin-1 whose bytes read as GB18030", "# coding: latin-1", "\xc4\xe3", "Äã", "é", true},
        {"iso-8859-15 in an editor's line", "# vim: set fileencoding=iso-8859-15 :", "\xa4 5",
         "€ 5", "€", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        // Python honours a coding line only in the first two lines, so it comes first. Printing
        // the user's string shows how Python decodes its bytes after the install.
        const std::string original =
            c.coding_line + "\nimport nuke\nnuke.tprint('" + c.user_bytes + "')\n";
        test::write_bytes(dir / "init.py", original);

        upsert_init_py(dir / "init.py", c.name);
        const std::string installed = test::read_bytes(dir / "init.py");
        // The user's bytes are as they were; the block follows them.
        EXPECT_EQ(installed.rfind(original + "\n", 0), 0u);
        const std::string ascii_call =
            "nuke.pluginAddPath(" + python_string_literal("./" + c.name, LiteralForm::ascii) + ")";
        // Checked both ways: for "café" under latin-1 the escaped call must be absent, not merely
        // unnecessary.
        EXPECT_EQ(installed.find(ascii_call) != std::string::npos, c.escaped) << installed;
        EXPECT_EQ(run_init_py(dir.path(), 13).calls,
                  (std::vector<std::string>{
                      "tprint " + c.user_text, "pluginAddPath ./" + c.name,
                      "tprint " + c.name + " Loading Successfully, current version: 13"}));

        // Read back as the name: found again, replaced in place, removed.
        EXPECT_EQ(infer_installed_plugin_name(dir.path()), c.name);
        upsert_init_py(dir / "init.py", c.name);
        // A second install of the same name must change no byte, so blocks do not pile up.
        EXPECT_EQ(test::read_bytes(dir / "init.py"), installed);
        EXPECT_EQ(remove_init_block(dir / "init.py", c.name), InitChange::block_removed);
        // Removal also takes away the newline added between the user's text and the block.
        EXPECT_EQ(test::read_bytes(dir / "init.py"), original);
    }
}

}  // namespace
}  // namespace twk
