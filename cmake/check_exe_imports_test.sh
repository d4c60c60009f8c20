#!/usr/bin/env bash
# Runs scripts/check-exe-imports on small programs built here whose imports are
# known: the MinGW runtime as DLLs, and one function taken from a named DLL
# through an import library made with dlltool (zlib1.dll, a Qt DLL, system
# DLLs spelled in other cases, an API set).
# Usage: check_exe_imports_test.sh CHECK_SCRIPT MINGW_CXX MINGW_DLLTOOL
set -euo pipefail

check="$1"
cxx="$2"
dlltool="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/main.cpp" <<'EOF'
#include <iostream>
#ifdef IMPORTED
extern "C" int twk_probe_import();
#endif
int main() {
#ifdef IMPORTED
    std::cout << twk_probe_import() << '\n';
#endif
    std::cout << "probe\n";
}
EOF

# name | linker flags | DLL to import one function from | expected: "ok", or
# the DLLs the check must name
cases=(
  "static_runtime|-static||ok"
  "shared_runtime|||libstdc++-6.dll"
  "zlib|-static|zlib1.dll|zlib1.dll"
  "qt|-static|Qt6Core.dll|Qt6Core.dll"
  "upper_case_system|-static|USER32.DLL|ok"
  "mixed_case_system|-static|Shell32.Dll|ok"
  "api_set|-static|api-ms-win-core-synch-l1-2-0.dll|ok"
  "dll_named_like_system|-static|kernel32.dll.dll|kernel32.dll.dll"
)

failures=0
fail() {
  echo "FAIL $1: $2" >&2
  failures=$((failures + 1))
}

build() {  # name flags dll
  local name="$1" flags="$2" dll="$3" defines=() libs=()
  if [[ -n $dll ]]; then
    printf 'LIBRARY "%s"\nEXPORTS\ntwk_probe_import\n' "$dll" >"$work/$name.def"
    "$dlltool" -d "$work/$name.def" -l "$work/lib$name.a"
    defines=(-DIMPORTED)
    libs=("$work/lib$name.a")
  fi
  # shellcheck disable=SC2086
  "$cxx" "${defines[@]}" -o "$work/$name.exe" "$work/main.cpp" ${flags} "${libs[@]}"
}

for row in "${cases[@]}"; do
  IFS='|' read -r name flags dll expected <<<"$row"
  build "$name" "$flags" "$dll"
  status=0
  output="$("$check" "$work/$name.exe" 2>&1)" || status=$?
  if [[ $expected == ok ]]; then
    ((status == 0)) || fail "$name" "refused (status $status): $output"
  else
    ((status != 0)) || fail "$name" "accepted: $output"
    [[ $output == *"not part of Windows: "*"$expected"* ]] ||
      fail "$name" "does not name $expected: $output"
    [[ $output != *"KERNEL32.dll"* ]] || fail "$name" "names a system DLL: $output"
  fi
done

# A folder: only its bad executable is named, and the whole check fails.
mkdir "$work/folder"
cp "$work/static_runtime.exe" "$work/zlib.exe" "$work/folder/"
status=0
output="$("$check" "$work/folder" 2>&1)" || status=$?
((status != 0)) || fail folder "accepted: $output"
[[ $output == *"zlib.exe: imports DLLs that are not part of Windows: zlib1.dll"* ]] ||
  fail folder "does not name zlib.exe: $output"
[[ $output != *"static_runtime.exe: imports"* ]] || fail folder "names the good one: $output"

# --known-dlls-only: a DLL that is not a KnownDLL passes only delay-loaded.
printf 'LIBRARY "dwmapi.dll"\nEXPORTS\ntwk_probe_import\n' >"$work/dwm.def"
"$dlltool" -d "$work/dwm.def" -l "$work/libdwm.a"
"$dlltool" -d "$work/dwm.def" -y "$work/libdwm_delay.a"
"$cxx" -DIMPORTED -o "$work/dwm_plain.exe" "$work/main.cpp" -static "$work/libdwm.a"
"$cxx" -DIMPORTED -o "$work/dwm_delayed.exe" "$work/main.cpp" -static "$work/libdwm_delay.a"
status=0
output="$("$check" --known-dlls-only "$work/dwm_plain.exe" 2>&1)" || status=$?
((status != 0)) || fail known_only_plain "accepted: $output"
[[ $output == *"not KnownDLLs without delay-loading them"*"dwmapi.dll"* ]] ||
  fail known_only_plain "does not name dwmapi.dll: $output"
"$check" --known-dlls-only "$work/dwm_delayed.exe" >/dev/null 2>&1 ||
  fail known_only_delayed "refused the delay-loaded import"
"$check" "$work/dwm_plain.exe" >/dev/null 2>&1 || fail plain_check "refused a system DLL"
"$check" --known-dlls-only "$work/upper_case_system.exe" >/dev/null 2>&1 ||
  fail known_only_user32 "refused USER32.DLL, a KnownDLL"

# Something that is no executable at all fails too.
echo "not a PE file" >"$work/text.exe"
"$check" "$work/text.exe" >/dev/null 2>&1 && fail text "accepted a text file"

if ((failures > 0)); then
  exit 1
fi
echo "check-exe-imports: ${#cases[@]} programs and a folder judged as expected"
