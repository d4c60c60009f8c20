#!/usr/bin/env python3
"""What Windows and Explorer read from twk_installer.exe, read back with pefile:
the application manifest, the version information and the icon.

Usage: exe_properties_test.py INSTALLER_EXE ICON_FILE
Prints the properties as Explorer would show them, and fails on the first
one that is missing or wrong."""

import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe, type_id):
    """{(name id, language): bytes} of one resource type."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        if kind.id != type_id:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found[(name.id, language.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def text_of(root, path, namespaces):
    node = root.find(path, namespaces)
    return None if node is None else (node.text or "").strip()


def check_manifest(pe):
    manifests = resources(pe, RT_MANIFEST)
    check(len(manifests) == 1, f"one manifest, found {len(manifests)}")
    if not manifests:
        return
    (name_id, _), data = next(iter(manifests.items()))
    check(name_id == 1, f"the manifest is resource 1 (the one an .exe uses), not {name_id}")
    root = ET.fromstring(data)
    ns = {"v1": ASM_V1, "v3": ASM_V3, "c": COMPAT, "s5": SETTINGS_2005, "s16": SETTINGS_2016}
    level = root.find(".//v3:requestedExecutionLevel", ns)
    check(level is not None and level.get("level") == "asInvoker", "requestedExecutionLevel asInvoker")
    check(level is not None and level.get("uiAccess") == "false", "uiAccess false")
    oses = [node.get("Id") for node in root.findall(".//c:supportedOS", ns)]
    check(WINDOWS_10 in oses, f"supportedOS Windows 10/11, found {oses}")
    settings = ".//v3:application/v3:windowsSettings/"
    awareness = text_of(root, settings + "s16:dpiAwareness", ns)
    check(awareness is not None and awareness.split(",")[0].strip() == "PerMonitorV2",
          f"dpiAwareness PerMonitorV2 first, found {awareness!r}")
    check(text_of(root, settings + "s5:dpiAware", ns) == "true/pm",
          "dpiAware true/pm for systems before PerMonitorV2")
    check(text_of(root, settings + "s16:longPathAware", ns) == "true", "longPathAware true")
    print(f"manifest: asInvoker, supportedOS {', '.join(oses)}, dpiAwareness {awareness}, "
          f"longPathAware {text_of(root, settings + 's16:longPathAware', ns)}")


def check_version(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                check(table.LangID.lower() == b"080404b0",
                      f"strings in Chinese (PRC), Unicode: {table.LangID!r}")
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
    expected = {
        "ProductName": "Vellorin",
        "ProductVersion": "1.0",
        "FileVersion": "1.0",
        "OriginalFilename": "twk_installer.exe",
    }
    for key, value in expected.items():
        check(strings.get(key) == value, f"{key} {value!r}, found {strings.get(key)!r}")
    description = strings.get("FileDescription", "")
    check("Tarnwick" in description and "安装器" in description,
          f"a Chinese FileDescription naming the Tarnwick installer, found {description!r}")
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    check(fixed is not None and fixed.FileVersionMS == 0x00010000 and fixed.FileVersionLS == 0,
          "numeric file version 1.0.0.0")
    for key in ("ProductName", "ProductVersion", "FileVersion", "FileDescription",
                "OriginalFilename"):
        print(f"{key}: {strings.get(key)}")


def check_icon(pe, icon_file):
    with open(icon_file, "rb") as f:
        ico = f.read()
    _, _, count = struct.unpack_from("<HHH", ico)
    wanted = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        wanted.append((width or 256, height or 256, ico[offset:offset + size]))
    groups = resources(pe, RT_GROUP_ICON)
    check(len(groups) >= 1, "an icon group")
    if not groups:
        return
    # Explorer shows the group that comes first.
    group = groups[min(groups)]
    _, _, entries = struct.unpack_from("<HHH", group)
    icons = {key[0]: data for key, data in resources(pe, RT_ICON).items()}
    shown = []
    for i in range(entries):
        width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        shown.append((width or 256, height or 256, icons.get(icon_id)))
    check([(w, h) for w, h, _ in shown] == [(w, h) for w, h, _ in wanted],
          f"icon sizes {[(w, h) for w, h, _ in wanted]}, found {[(w, h) for w, h, _ in shown]}")
    check(all(a == b for (_, _, a), (_, _, b) in zip(shown, wanted)),
          "each icon image byte for byte the one in " + icon_file)
    print("icon: " + ", ".join(f"{w}x{h}" for w, h, _ in shown))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    pe = pefile.PE(sys.argv[1])
    check_manifest(pe)
    check_version(pe)
    check_icon(pe, sys.argv[2])
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
