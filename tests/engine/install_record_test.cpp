// The install record as written: Python's json module reads every name back
// as it was (quotes, control characters, Chinese), bytes that are
// not UTF-8 become U+FFFD rather than a record no one can read, and the
// engine reads back what it wrote.
#include "core/files/install_record.h"

#include "core/installer_error.h"
#include "engine_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Adds nothing to EngineTest; it gives these tests a suite name of their own and the scratch
// folder they write to.
class Record : public EngineTest {};

TEST_F(Record, PythonAndTheEngineReadBackEveryName) {
    InstallRecord record;
    record.package_dir_name = "Tarnwick";
    // The last name needs its length spelled out: 3 letters, the nul and 7 more characters make
    // 11, while a std::string built from the bare literal would stop at the nul and test just
    // "nul".
    const std::vector<std::string> names = {"__init__.py",
                                            "a \"quoted\" name.py",
                                            "semi;colon.py",
                                            "tab\there.py",
                                            "icons/中文图标.png",
                                            "line\nbreak.py",
                                            std::string("nul\0byte.py", 11)};
    for (std::size_t i = 0; i < names.size(); ++i) {
        text::Sha256::Digest digest;
        // Fills the digest with one repeated hex digit that tells the position: index 0 gives
        // 0x11111111 and prints as 11, index 6 gives 0x77777777 and prints as 77. A digest written
        // beside the wrong name would show in the output below.
        digest.fill(static_cast<std::uint32_t>(0x11111111u * (i + 1)));
        record.files.push_back({names[i], i * 1000, digest});
    }
    const fs::path file = scratch / "installed.json";
    write_install_record(file, record);

    // list() prints the keys in the order of the file, since Python's dicts keep insertion order,
    // so the key order is pinned too. ascii() escapes what is not ASCII, which keeps the output
    // independent of the console's encoding.
    write_bytes(scratch / "read.py",
                "import json, sys\n"
                "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                "print(list(r), r['format'], r['plugin_name'])\n"
                "for f in r['files']:\n"
                "    print(ascii(f['path']), f['size'], f['sha256'][:2], list(f))\n");
    ProcessRequest request;
    request.arguments = {TWK_PYTHON_EXECUTABLE, tool_path(scratch / "read.py"), tool_path(file)};
    const CommandResult python = run_process(request);
    EXPECT_EQ(python.exit_code, 0) << python.output;
    EXPECT_EQ(python.output,
              "['format', 'plugin_name', 'files'] 1 Tarnwick\n"
              "'__init__.py' 0 11 ['path', 'size', 'sha256']\n"
              "'a \"quoted\" name.py' 1000 22 ['path', 'size', 'sha256']\n"
              "'semi;colon.py' 2000 33 ['path', 'size', 'sha256']\n"
              "'tab\\there.py' 3000 44 ['path', 'size', 'sha256']\n"
              "'icons/\\u4e2d\\u6587\\u56fe\\u6807.png' 4000 55 ['path', 'size', 'sha256']\n"
              "'line\\nbreak.py' 5000 66 ['path', 'size', 'sha256']\n"
              "'nul\\x00byte.py' 6000 77 ['path', 'size', 'sha256']\n");

    const InstallRecord read = read_install_record(file);
    EXPECT_EQ(read.package_dir_name, "Tarnwick");
    // The files are written in the order of the names above, as Python's output shows, yet they
    // read back ordered by path, so the expectation is sorted before the comparison.
    std::vector<RecordedFile> sorted = record.files;
    std::sort(sorted.begin(), sorted.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    EXPECT_EQ(read.files, sorted);
}

TEST_F(Record, BytesThatAreNotUtf8AreReplacedAndAnEmptyRecordReadsBack) {
    InstallRecord record;
    record.package_dir_name = "Tarnwick";
    // Neither of the two stray bytes can begin a UTF-8 sequence. Each becomes a U+FFFD of its own
    // (EF BF BD), so two of them stand in a row in the JSON.
    record.files.push_back({"bad\xff\xfe.py", 1, {}});
    const std::string text = install_record_json(record);
    EXPECT_NE(text.find("bad\xef\xbf\xbd\xef\xbf\xbd.py"), std::string::npos) << text;

    InstallRecord empty;
    empty.package_dir_name = "Tarnwick";
    write_install_record(scratch / "empty.json", empty);
    // Pinned byte for byte: one space of indent, the empty list kept on one line and a newline at
    // the end.
    EXPECT_EQ(read_bytes(scratch / "empty.json"),
              "{\n \"format\": 1,\n \"plugin_name\": \"Tarnwick\",\n \"files\": []\n}\n");
    EXPECT_TRUE(read_install_record(scratch / "empty.json").files.empty());
}

// A record that --verify cannot trust is refused as damaged, naming the file,
// rather than read as far as it goes; digests read in either case.
TEST_F(Record, OneThatCannotBeTrustedIsDamagedNamingTheFile) {
    // 2 + 62 characters make the 64 digits of a SHA-256. The c is the one digit with an upper case
    // form, which the last check of this test needs.
    const std::string digest = "5c" + std::string(62, '0');
    // Wraps the fields of a single file in a record that is otherwise valid, so that a refusal can
    // come only from those fields.
    const auto record_with = [&](const std::string& file_fields) {
        return "{\"format\": 1, \"plugin_name\": \"Tarnwick\", \"files\": [{" + file_fields + "}]}";
    };
    const struct {
        const char* title;
        std::string text;
    } damaged[] = {
        {"no JSON", "{\"format\": 1,"},
        {"another format", "{\"format\": 2, \"plugin_name\": \"Tarnwick\", \"files\": []}"},
        {"no files", "{\"format\": 1, \"plugin_name\": \"Tarnwick\"}"},
        {"a file without its size",
         record_with("\"path\": \"a.py\", \"sha256\": \"" + digest + "\"")},
        {"a path outside the folder",
         record_with("\"path\": \"../a.py\", \"size\": 1, \"sha256\": \"" + digest + "\"")},
        {"an absolute path",
         record_with("\"path\": \"/a.py\", \"size\": 1, \"sha256\": \"" + digest + "\"")},
        {"a digest one digit short",
         record_with("\"path\": \"a.py\", \"size\": 1, \"sha256\": \"" + digest.substr(1) + "\"")},
        {"a digest of 64 letters that are no digits",
         record_with("\"path\": \"a.py\", \"size\": 1, \"sha256\": \"" + std::string(64, 'g') +
                     "\"")},
        {"a digest that is a number",
         record_with("\"path\": \"a.py\", \"size\": 1, \"sha256\": 5")},
    };
    const fs::path file = scratch / "installed.json";
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.title);
        write_bytes(file, c.text);
        // The message is the same whatever the cause; the title in the trace tells which case
        // failed.
        EXPECT_EQ(failure_text<InstallerError>([&] { read_install_record(file); }),
                  "安装记录已损坏：" + shown(file));
        EXPECT_EQ(read_bytes(file), c.text);
    }
    // A record that does not exist is reported in the same words as a damaged one.
    EXPECT_EQ(failure_text<InstallerError>([&] { read_install_record(scratch / "absent.json"); }),
              "安装记录已损坏：" + shown(scratch / "absent.json"));

    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    write_bytes(file,
                record_with("\"path\": \"a.py\", \"size\": 1, \"sha256\": \"" + upper + "\""));
    const InstallRecord read = read_install_record(file);
    ASSERT_EQ(read.files.size(), 1u);
    // hex() writes lower case, so the 5C000... in the file must come back as 5c000....
    EXPECT_EQ(text::Sha256::hex(read.files[0].sha256), digest);
}

}  // namespace
}  // namespace twk::test
