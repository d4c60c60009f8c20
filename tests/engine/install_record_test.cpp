// The install record as written: Python's json module reads every name back
// as it was (quotes, control characters, Chinese), bytes that are
// not UTF-8 become U+FFFD rather than a record no one can read, and the
// engine reads back what it wrote.
#include "core/files/install_record.h"

#include "engine_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

class Record : public EngineTest {};

TEST_F(Record, PythonAndTheEngineReadBackEveryName) {
    InstallRecord record;
    record.package_dir_name = "Tarnwick";
    // The names cover what a JSON writer must escape or pass through: quotes, a tab, a line break,
    // a zero byte and text outside ASCII. The last string is given its length, 11, because the
    // literal alone would end at the zero byte and leave just "nul".
    const std::vector<std::string> names = {"__init__.py",
                                            "a \"quoted\" name.py",
                                            "semi;colon.py",
                                            "tab\there.py",
                                            "icons/中文图标.png",
                                            "line\nbreak.py",
                                            std::string("nul\0byte.py", 11)};
    // Size and hash both follow from the index, so a row paired with the wrong name shows up:
    // entry 3 has size 3000 and 64 times "d". Entry 6 gets "g", which is no hex digit, so neither
    // side may insist on hex.
    for (std::size_t i = 0; i < names.size(); ++i) {
        record.files.push_back({names[i], i * 1000, std::string(64, static_cast<char>('a' + i))});
    }
    const fs::path file = scratch / "installed.json";
    write_install_record(file, record);

    // Printing list(r) and list(f) pins the order of the keys, and ascii() keeps the output the
    // same whatever encoding the console uses.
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
              "'__init__.py' 0 aa ['path', 'size', 'sha256']\n"
              "'a \"quoted\" name.py' 1000 bb ['path', 'size', 'sha256']\n"
              "'semi;colon.py' 2000 cc ['path', 'size', 'sha256']\n"
              "'tab\\there.py' 3000 dd ['path', 'size', 'sha256']\n"
              "'icons/\\u4e2d\\u6587\\u56fe\\u6807.png' 4000 ee ['path', 'size', 'sha256']\n"
              "'line\\nbreak.py' 5000 ff ['path', 'size', 'sha256']\n"
              "'nul\\x00byte.py' 6000 gg ['path', 'size', 'sha256']\n");

    const InstallRecord read = read_install_record(file);
    EXPECT_EQ(read.package_dir_name, "Tarnwick");
    // The Python output shows that the file keeps the order of insertion, while reading it back
    // gives the files by path. The expected list is therefore sorted first, which moves
    // "semi;colon.py" from third place to sixth.
    std::vector<RecordedFile> sorted = record.files;
    std::sort(sorted.begin(), sorted.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    EXPECT_EQ(read.files, sorted);
}

TEST_F(Record, BytesThatAreNotUtf8AreReplacedAndAnEmptyRecordReadsBack) {
    InstallRecord record;
    record.package_dir_name = "Tarnwick";
    // Neither 0xff nor 0xfe can occur in UTF-8. Each is replaced on its own, so two U+FFFD are
    // expected, as ef bf bd twice.
    record.files.push_back({"bad\xff\xfe.py", 1, std::string(64, '0')});
    const std::string text = install_record_json(record);
    EXPECT_NE(text.find("bad\xef\xbf\xbd\xef\xbf\xbd.py"), std::string::npos) << text;

    InstallRecord empty;
    empty.package_dir_name = "Tarnwick";
    write_install_record(scratch / "empty.json", empty);
    // Comparing bytes pins the indentation, the order of the keys and the final newline.
    EXPECT_EQ(read_bytes(scratch / "empty.json"),
              "{\n \"format\": 1,\n \"plugin_name\": \"Tarnwick\",\n \"files\": []\n}\n");
    EXPECT_TRUE(read_install_record(scratch / "empty.json").files.empty());
}

}  // namespace
}  // namespace twk::test
