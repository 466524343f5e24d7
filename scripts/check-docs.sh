#!/usr/bin/env bash
# Runs the commands that README.md and docs/ give a user, as written, in a fresh clone of the committed
# tree, so that they cannot go stale: the first command (build the library and run its example) on a
# configuration that cannot find GoogleTest, the C usage example, the Install section (a prefix, then
# pkg-config, the CMake package and running the program), the fuzzing commands (for seconds, not an hour)
# and the performance script's help. What needs a network, another machine or an hour is not run here;
# the release files' commands are run by scripts/test-release.sh, the bindings' by their CTest tests.
#
#   check-docs.sh [WORK-DIR]      (default: a new temporary folder, removed afterwards)
#
# Ends with "docs: N passed, N failed"; exit status 1 on any failure.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ]; then
  [ ! -e "$1" ] || { echo "check-docs: $1 exists: give a new folder"; exit 2; }
  mkdir -p "$1" && work=$(realpath "$1")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
passed=0 failed=0
check() {  # check NAME COMMAND...: runs it, counts it, shows its output when it fails
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name"; printf '%s\n' "$out" | tail -n 30
  fi
}

git clone -q "$root" "$work/talvern" || { echo "check-docs: cannot clone $root"; exit 1; }
cd "$work/talvern"

# The first command, as the README gives it, must not look for the test suite's dependencies: GoogleTest
# made unfindable (a find_package for it would stop configure) shows that it does not.
first_command() {
  cmake --preset build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null &&
  cmake --workflow --preset build >/dev/null &&
  build/release/examples/cbc_message build/release/libtalvern.so.1 0123456789abcdef 1234567890abcdef "Now is the time for all " |
    grep -qx "ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 62c16a27e4fcf277"
}
check "README: the first command builds without GoogleTest and the example prints the FIPS 81 cipher text" first_command

# The tool's line on the first screen: its command, with the key it names in the environment, prints the
# check value it names (the first command built the tool, where CLI11 and nlohmann-json are found).
readme_tool() {
  local line command key value
  line=$(grep -m 1 '^\*\*The tool\*\*' README.md)
  command=$(printf '%s\n' "$line" | sed -n 's/.*`talvern \(kcv env:KEY\)` with `KEY=\([0-9A-F]*\)` prints `\([0-9A-F]*\)`.*/\1/p')
  key=$(printf '%s\n' "$line" | sed -n 's/.*`KEY=\([0-9A-F]*\)`.*/\1/p')
  value=$(printf '%s\n' "$line" | sed -n 's/.* prints `\([0-9A-F]*\)`.*/\1/p')
  [ -n "$command" ] && [ -n "$key" ] && [ -n "$value" ] || { echo "README: no tool line of the form \`talvern kcv env:KEY\` with \`KEY=...\` prints \`...\`"; return 1; }
  # shellcheck disable=SC2086
  KEY=$key build/release/tool/talvern $command | head -n 1 | grep -qx "$value"
}
check "README: the tool's example prints the check value it names" readme_tool

block_after() {  # block_after LANGUAGE: the README's first fenced block of that language
  awk -v lang="$1" '$0 == "```" lang {on=1; next} on && /^```$/ {exit} on' README.md
}

# The README's usage example (its first C block), inside a main of its own.
usage_example() {
  local snippet
  snippet=$(block_after c)
  [ -n "$snippet" ] || { echo "no C example in README.md"; return 1; }
  { echo '#include <stdio.h>'; echo '#include "talvern.h"'; echo 'int main(void) {'
    printf '%s\n' "$snippet"
    echo 'for (int i = 0; i < 8; i++) {'; echo 'printf("%02x ", cipher[i]);'; echo '}'
    echo 'printf("%d\n", (int)screening);'; echo 'return 0;'; echo '}'
  } >"$work/usage.c"
  cc -std=c99 -Wall -Werror -Iinclude "$work/usage.c" -Lbuild/release -l:libtalvern.so.1 -o "$work/usage" &&
  LD_LIBRARY_PATH=build/release "$work/usage" | grep -qx "3f a4 0e 8a 98 4d 48 15 0" &&
  # The same lines as C++, which refuses what C allows (a string literal filling a char array exactly).
  c++ -std=c++17 -x c++ -Wall -Werror -Iinclude "$work/usage.c" -Lbuild/release -l:libtalvern.so.1 -o "$work/usage-cxx" &&
  LD_LIBRARY_PATH=build/release "$work/usage-cxx" | grep -qx "3f a4 0e 8a 98 4d 48 15 0"
}
check "README: the C usage example, compiled as C and as C++, gives the FIPS 81 block and TALVERN_KEY_OK" usage_example

# Install: a prefix outside the system's folders, then the three ways the section gives to use it.
prefix=$work/prefix
install_section() {
  cmake --install build/release --prefix "$prefix" >/dev/null &&
  [ -f "$prefix/share/talvern/bindings/python/talvern.py" ] || { echo "the bindings are not installed"; return 1; }
  cp "$work/usage.c" "$work/app.c"
  (cd "$work" &&
   export PKG_CONFIG_PATH=$prefix/lib/pkgconfig &&
   cc app.c $(pkg-config --cflags --libs talvern) -o app &&
   LD_LIBRARY_PATH=$prefix/lib ./app | grep -qx "3f a4 0e 8a 98 4d 48 15 0" &&
   cc app.c $(pkg-config --cflags --libs talvern) -Wl,-rpath,"$prefix/lib" -o app-rpath &&
   ./app-rpath | grep -qx "3f a4 0e 8a 98 4d 48 15 0")
}
check "README Install: cmake --install, then pkg-config with PKG_CONFIG_PATH, run with LD_LIBRARY_PATH or an rpath" install_section
cmake_package() {
  mkdir -p "$work/consumer" && cp "$work/usage.c" "$work/consumer/app.c" &&
  printf '%s\n' 'cmake_minimum_required(VERSION 3.22)' 'project(app C)' \
    'find_package(talvern 1.0 REQUIRED)' 'add_executable(app app.c)' \
    'target_link_libraries(app PRIVATE talvern::talvern)   # or talvern::talvern_static' >"$work/consumer/CMakeLists.txt" &&
  cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
  cmake --build "$work/consumer/build" >/dev/null &&
  "$work/consumer/build/app" | grep -qx "3f a4 0e 8a 98 4d 48 15 0"
}
check "README Install: the CMake package from CMAKE_PREFIX_PATH" cmake_package

# Fuzzing, as the README gives it but for ten seconds; the logs stay in build/fuzz.
fuzzing() {
  cmake --workflow --preset fuzz >/dev/null &&
  scripts/fuzz_seeds.py tests/data build/fuzz/corpus >/dev/null &&
  (cd build/fuzz && fuzz/des_fuzzer -max_total_time=10 -jobs=2 corpus >/dev/null 2>&1) &&
  [ -z "$(git status --porcelain)" ] || { git status --porcelain; return 1; }
}
check "README fuzzing: runs, and leaves nothing in the checkout" fuzzing

# The bindings' examples in "Other languages", each as the README gives it, against build/release.
python_example() {
  # The block with each bare expression printed (its comment gives its value), then compared.
  LD_LIBRARY_PATH=build/release PYTHONPATH=bindings/python python3 -B -c "
$(block_after python | sed -E '/^(import|#)/!s/^([^#=]*[^ #])( +# *(.*))?$/print(repr(\1))/')
" >"$work/python.out" &&
  grep -qx "0" "$work/python.out" && grep -qx "'3fa40e8a984d4815'" "$work/python.out"
}
check "README: the Python example" python_example
python_from_source() {
  local command
  command=$(sed -n 's/^    \(PYTHONPATH=bindings\/python python3 .*\)$/\1/p' README.md)
  [ -n "$command" ] || { echo "no from-source Python command in README.md"; return 1; }
  [ "$(eval "$command")" = 3fa40e8a984d4815 ] && [ -z "$(git status --porcelain)" ]
}
check "README: the Python module from source (bindings/python, load(path))" python_from_source
csharp_command() {
  command -v mcs >/dev/null || { echo "mcs not here: not run"; return 0; }
  eval "$(block_after csharp | sed -n 's|^using Talvern; *// *\(mcs .*\)$|\1|p')" &&
  [ -f build/Talvern.dll ] && [ -z "$(git status --porcelain)" ]
}
check "README: the C# binding's build command writes into build/ alone" csharp_command
csharp_example() {
  # The block's lines as a program of their own (its using lines first), against the build/Talvern.dll that
  # its command made, run under Mono with the library's folder on the search path; it prints the cipher.
  command -v mcs >/dev/null && command -v mono >/dev/null || { echo "mcs or mono not here: not run"; return 0; }
  [ -f build/Talvern.dll ] || { echo "no build/Talvern.dll: the build command failed"; return 1; }
  { block_after csharp | grep '^using '
    echo 'static class App { static void Main() {'
    block_after csharp | grep -v '^using '
    echo 'System.Console.WriteLine(System.BitConverter.ToString(cipher)); } }'
  } >build/app.cs &&
  mcs -r:build/Talvern.dll -out:build/app.exe build/app.cs &&
  [ "$(cd build && LD_LIBRARY_PATH=release mono app.exe)" = 3F-A4-0E-8A-98-4D-48-15 ] &&
  [ -z "$(git status --porcelain)" ]
}
check "README: the C# example, compiled as a program, gives the FIPS 81 block" csharp_example
pascal_command() {
  command -v fpc >/dev/null || { echo "fpc not here: not run"; return 0; }
  local command
  command=$(block_after pascal | sed -n 's|^uses talvern; *{ *\(.*\) *}$|\1|p')
  block_after pascal | sed 's/{[^}]*}//g' >app.pas &&
  eval "$command" >/dev/null && rm -rf app app.pas app.o units &&
  [ -z "$(git status --porcelain)" ]
}
check "README: the Pascal command" pascal_command

# The COBOL program: its two command lines (compile into build/, run with LD_LIBRARY_PATH) on the block as
# it stands, a whole program, with only its comment on the value made a test of it; nothing written into
# the checkout.
cobol_example() {
  command -v cobc >/dev/null || { echo "cobc not here: not run"; return 0; }
  local block commands
  block=$(block_after cobol)
  commands=$(sed -n 's/^      \*> \(cobc .*\|LD_LIBRARY_PATH=.*\)$/\1/p' <<<"$block")
  [ "$(wc -l <<<"$commands")" = 2 ] || { echo "the COBOL block's two command lines: [$commands]"; return 1; }
  printf '%s\n' "$block" |
    sed 's/^      \*> \(TALVERN-OUTPUT = X"[0-9A-F]*"\)$/           IF \1\n               DISPLAY "as the README says"\n           END-IF/' >app.cob
  local out
  out=$(eval "$(head -1 <<<"$commands")" && eval "$(tail -1 <<<"$commands")") &&
  rm -f app.cob build/app &&
  { [ "$out" = "as the README says" ] || { echo "printed [$out]"; false; }; } &&
  [ -z "$(git status --porcelain)" ]
}
check "README: the COBOL program, compiled and run by its own two lines" cobol_example

performance_help() {
  scripts/performance.py --help | grep -q -- "--out DIR" &&
  ! scripts/performance.py "$work/no-such-build" 2>/dev/null &&
  [ -z "$(git status --porcelain)" ]
}
check "docs/performance.md: scripts/performance.py --help, and a missing build named without a traceback" performance_help

echo "docs: $passed passed, $failed failed"
[ "$failed" = 0 ]
