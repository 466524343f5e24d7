#!/usr/bin/env bash
# The Windows COBOL forms of bindings/cobol/talvern.cpy, linked the way GnuCOBOL's generated C declares
# them: cobc writes the C of cobol/caller.cob (the ten operations as CALL STATIC, and a COBOL subprogram
# called by name at run time), and the declarations and calls of what it links statically are compiled
# with this build's mingw-w64 compiler and linked against each import library given. Nothing runs.
#
# The cases (which differ with the DLL's convention):
#   x64, cdecl: CALL STATIC links, and the program imports the ten plain names from talvern.dll; with
#     -fstatic-call every CALL of a literal is static, the subprogram too, and the link fails on it.
#   stdcall: no static form links. A CALL STATIC is a C call (undecorated _desinit); GnuCOBOL on Windows
#     declares a static STDCALL or WINAPI call as `extern int __stdcall desinit ();`, without a parameter
#     list, so the compiler references _desinit@0 where the DLL's callers need _desinit@4. (cobc on
#     Linux drops STDCALL with a warning, so its C is given the __stdcall that cobc on Windows writes.)
#   check_cobol.sh COBC CC OBJDUMP x64|cdecl|stdcall COPYBOOK_DIR WORK_DIR IMPORT_LIBRARY...
set -u
[ $# -ge 7 ] || { sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
cobc=$1 cc=$2 objdump=$3 convention=$4 copybooks=$5 work=$6
shift 6
libraries=("$@")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" || exit 1
ops="desinit des3init ecbencode cbcencode ecb3encode cbc3encode ecbdecode cbcdecode ecb3decode cbc3decode"

# c_of NAME COBC-OPTION DECORATION: NAME.c, the statically linked declarations and calls cobc wrote for
# caller.cob with COBC-OPTION, each declaration given DECORATION (e.g. __stdcall), and a main making the
# calls on storage of its own.
c_of() {
  local name=$1 option=$2 decoration=$3
  "$cobc" -C $option -I "$copybooks" -o "$work/$name.cob.c" "$here/cobol/caller.cob" ||
    { echo "FAIL: cobc did not translate caller.cob ($option)"; return 1; }
  local statics
  statics=$(sed -n 's/^extern int \([A-Za-z0-9_]*\) ();$/\1/p' "$work/$name.cob.c.l.h")
  [ -n "$statics" ] || { echo "FAIL: no static declaration in the C cobc wrote"; return 1; }
  {
    echo "/* The declarations of $work/$name.cob.c.l.h and the statements of $name.cob.c that call them. */"
    for f in $statics; do echo "extern int $decoration $f ();"; done
    grep -oE '\bb_[0-9]+\b' "$work/$name.cob.c" | sort -u | sed 's/.*/static unsigned char &[64];/'
    echo "int main(void) {"
    echo "  int ret = 0;"
    for f in $statics; do
      grep -E "^ *(ret|b_[0-9]+) = $f \(" "$work/$name.cob.c" | sed 's/^ *b_[0-9]* = / ret = /'
    done
    echo "  return ret;"
    echo "}"
  } >"$work/$name.c"
}

passed=0 failed=0
outcome() {  # outcome OK MESSAGE
  if [ "$1" = 1 ]; then passed=$((passed + 1)); echo "ok   $2"; else failed=$((failed + 1)); echo "FAIL $2"; fi
}
# links NAME LIBRARY: the link of NAME.c against LIBRARY succeeds and imports exactly the ten from talvern.dll.
links() {
  local name=$1 lib=$2 log imports expected
  log=$("$cc" -o "$work/$name.exe" "$work/$name.c" "$lib" 2>&1)
  if [ $? -ne 0 ]; then outcome 0 "$name against $lib: the link failed: $(head -3 <<<"$log")"; return; fi
  imports=$("$objdump" -p "$work/$name.exe" | awk '
    /DLL Name:/ { dll = $3 }
    /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ && dll == "talvern.dll" { print $NF }
    /^$/ { dll = "" }' | sort | tr '\n' ' ')
  expected=$(tr ' ' '\n' <<<"$ops" | sort | tr '\n' ' ')
  if [ "$imports" = "$expected" ]; then
    outcome 1 "$name against $lib: imports from talvern.dll: $imports"
  else
    outcome 0 "$name against $lib: imports from talvern.dll [$imports], expected [$expected]"
  fi
}
# fails NAME LIBRARY SYMBOL: the link fails, naming SYMBOL as undefined (GNU ld names x86 symbols
# without their leading underscore).
fails() {
  local name=$1 lib=$2 symbol=$3 log
  log=$("$cc" -o "$work/$name.exe" "$work/$name.c" "$lib" 2>&1)
  if [ $? -ne 0 ] && grep -q "undefined reference to \`$symbol'" <<<"$log"; then
    outcome 1 "$name against $lib: the link fails, as it must: undefined reference to $symbol"
  else
    outcome 0 "$name against $lib: expected the link to fail on $symbol; got: $(head -3 <<<"$log")"
  fi
}

case $convention in
  x64|cdecl)
    c_of call_static "" "" || exit 1
    c_of static_call -fstatic-call "" || exit 1
    grep -q 'subprog' "$work/call_static.c" && outcome 0 "CALL STATIC: the subprogram's run-time call was linked statically too"
    for lib in "${libraries[@]}"; do
      links call_static "$lib"
      fails static_call "$lib" subprog
    done ;;
  stdcall)
    c_of call_static "" "" || exit 1
    c_of call_stdcall "" __stdcall || exit 1
    for lib in "${libraries[@]}"; do
      fails call_static "$lib" desinit
      fails call_stdcall "$lib" desinit@0
    done ;;
  *) echo "FAIL: convention $convention: x64, cdecl or stdcall"; exit 2 ;;
esac
echo "cobol-windows: $passed passed, $failed failed"
[ $failed -eq 0 ]
