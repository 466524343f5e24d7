#!/usr/bin/env bash
# Builds and runs one binding's test against one library file: what CTest runs (tests/CMakeLists.txt) and
# what scripts/test-bindings.sh runs for a release.
#
#   run.sh BINDING LIBRARY BINDINGS-DIR DATA-DIR WORK-DIR
#
# BINDING: python, dotnet, pascal, cobol, vb (the Visual Basic module read and checked against talvern.h,
# LIBRARY unused), constants (every binding's key screening names against talvern.h, LIBRARY unused), or pascal-wrong-size (a program passing arrays of the wrong size to the Pascal unit must
# fail to compile, with one error on each line that does so). LIBRARY: the library file
# to test (libtalvern.so.1 or the file it links to). BINDINGS-DIR: the folder holding python/, dotnet/,
# pascal/, cobol/ and vb/ (bindings/ of the source tree). DATA-DIR: the folder holding cavp/ and examples/ (tests/data).
# WORK-DIR: where programs are compiled (emptied first).
#
# Each test program checks that the library its process mapped is LIBRARY itself (resolved), and the
# bindings that find the library by name (Python's load(), Mono's dllmap in dotnet/Talvern.dll.config,
# Free Pascal's and GnuCOBOL's links, COB_PRE_LOAD=libtalvern) are run that way too, from a folder holding
# only links to LIBRARY. A compiler or run-time that is missing fails the test: it is never skipped (CTest
# leaves out the binding whose tools it does not find at configure time).
set -uo pipefail

if [ $# -ne 5 ]; then
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
binding=$1
library=$(realpath -e "$2") || { echo "FAIL: no library file $2"; exit 1; }
bindings=$(realpath -e "$3") || { echo "FAIL: no bindings folder $3"; exit 1; }
data=$(realpath -e "$4") || { echo "FAIL: no data folder $4"; exit 1; }
work=$5
tests=$(cd "$(dirname "$0")" && pwd)
[ -d "$data/cavp" ] && [ -d "$data/examples" ] || { echo "FAIL: no cavp/ and examples/ in $data"; exit 1; }

# Only a folder this script made (it leaves a mark) or an empty one is emptied; anything else that is
# there (a file, a link, a folder of someone else's) is refused and left as it is.
if [ -L "$work" ] || { [ -e "$work" ] && [ ! -d "$work" ]; }; then
  echo "FAIL: $work is not a folder: give a new folder"
  exit 2
fi
if [ -d "$work" ] && [ ! -f "$work/.binding-test-work" ] && [ -n "$(ls -A "$work")" ]; then
  echo "FAIL: $work is not empty and not a work folder of this script: give a new folder"
  exit 2
fi
rm -rf "$work"
mkdir -p "$work/lib"
touch "$work/.binding-test-work"
# The library under the names a program looks for: libtalvern.so.1 at run time, libtalvern.so when
# Free Pascal links (-ltalvern). Nothing else is in that folder.
ln -s "$library" "$work/lib/libtalvern.so.1"
ln -s "$library" "$work/lib/libtalvern.so"
unset LD_LIBRARY_PATH

need() {  # need PROGRAM PACKAGE: fail, naming the Debian package, when PROGRAM is missing
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "FAIL: $1 not found: install the Debian package $2 (.ci/run does)"
  exit 1
}
# Debian's own Python 3 where there is one, else the first in PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || python=

# run NAME COMMAND...: runs a test program, shows its output, fails on a non-zero exit status or on a
# closing line that reports failures (or none).
status=0
run() {
  local name=$1 out rc
  shift
  echo "--- $name"
  out=$("$@" 2>&1)
  rc=$?
  printf '%s\n' "$out"
  if [ $rc -ne 0 ]; then
    echo "FAIL: $name exited with status $rc"
    status=1
  elif ! grep -Eq '^[a-z]+: [1-9][0-9]* passed, 0 failed$' <<<"$out"; then
    echo "FAIL: $name did not report its checks as passed"
    status=1
  fi
}

case $binding in
  python)
    [ -n "$python" ] || need python3 python3
    run "python: the library by path" "$python" -B "$tests/python/test_talvern.py" "$bindings/python" "$library" "$data" "$library"
    run "python: the library by name (talvern.load())" env LD_LIBRARY_PATH="$work/lib" \
      "$python" -B "$tests/python/test_talvern.py" "$bindings/python" --by-name "$data" "$library"
    # The module installed as the wheels lay it out: talvern/__init__.py with the table build in
    # talvern/lib/ and the constant-time one in talvern/lib/constant-time/ (here a copy of LIBRARY, so
    # that the file mapped shows which of the two load(constant_time=True) took), on a sys.path of its
    # own and no LD_LIBRARY_PATH: load() must find the package's own copies.
    package=$work/site/talvern
    mkdir -p "$package/lib/constant-time"
    cp "$bindings/python/talvern.py" "$package/__init__.py"
    ln -s "$library" "$package/lib/libtalvern.so.1"
    cp "$library" "$package/lib/constant-time/libtalvern.so.1"
    run "python: the installed package's own library (talvern.load())" env PYTHONPATH="$work/site" \
      "$python" -B "$tests/python/test_talvern.py" --installed --packaged "$data" "$library"
    run "python: the installed package's constant-time library (talvern.load(constant_time=True))" env PYTHONPATH="$work/site" \
      "$python" -B "$tests/python/test_talvern.py" --installed --packaged-ct "$data" "$package/lib/constant-time/libtalvern.so.1"
    ;;

  dotnet)
    need mcs mono-mcs
    need mono mono-runtime
    # The binding as users build it, an assembly of its own; also with each of its conditional symbols.
    mcs -langversion:7.2 -target:library -warnaserror -out:"$work/Talvern.dll" "$bindings/dotnet/Talvern.cs" || {
      echo "FAIL: mcs did not compile $bindings/dotnet/Talvern.cs"; exit 1; }
    for symbol in TALVERN_STDCALL TALVERN_NO_SPAN; do
      mkdir -p "$work/$symbol"
      mcs -langversion:7.2 -target:library -warnaserror -define:$symbol -out:"$work/$symbol/Talvern.dll" \
          "$bindings/dotnet/Talvern.cs" || { echo "FAIL: mcs did not compile Talvern.cs with $symbol"; exit 1; }
    done
    mcs -langversion:7.2 -r:"$work/Talvern.dll" -out:"$work/TestTalvern.exe" "$tests/dotnet/TestTalvern.cs" || {
      echo "FAIL: mcs did not compile the test program"; exit 1; }
    # Mono maps DllImport("talvern") through the config file beside the assembly: first to LIBRARY's own
    # path, then with the shipped config (libtalvern.so.1 by name) from the folder of links.
    printf '<configuration>\n  <dllmap dll="talvern" target="%s"/>\n</configuration>\n' "$library" >"$work/Talvern.dll.config"
    run "dotnet: DllImport(\"talvern\") mapped to the library's path" mono "$work/TestTalvern.exe" "$data" "$library"
    cp "$bindings/dotnet/Talvern.dll.config" "$work/Talvern.dll.config"
    run "dotnet: DllImport(\"talvern\") through bindings/dotnet/Talvern.dll.config (libtalvern.so.1 by name)" \
      env LD_LIBRARY_PATH="$work/lib" mono "$work/TestTalvern.exe" "$data" "$library"
    # Built with TALVERN_STDCALL, which counts on 32-bit Windows only: here it must still call cdecl.
    mcs -langversion:7.2 -r:"$work/TALVERN_STDCALL/Talvern.dll" -out:"$work/TALVERN_STDCALL/TestTalvern.exe" \
        "$tests/dotnet/TestTalvern.cs" || { echo "FAIL: mcs did not compile the test program against the TALVERN_STDCALL build"; exit 1; }
    printf '<configuration>\n  <dllmap dll="talvern" target="%s"/>\n</configuration>\n' "$library" >"$work/TALVERN_STDCALL/Talvern.dll.config"
    run "dotnet: the assembly built with -define:TALVERN_STDCALL" mono "$work/TALVERN_STDCALL/TestTalvern.exe" "$data" "$library"
    ;;

  pascal)
    need fpc fp-compiler
    need ppudump fp-utils
    # From a read-only copy of the unit, as libtalvern-dev installs it, with the command the unit's header
    # and the README give: -FU names a folder of the user's for the compiled unit, and nothing may be
    # written beside the unit (root writes into read-only folders, so the listing is compared).
    cp -r "$bindings/pascal" "$work/readonly"
    chmod -R a-w "$work/readonly"
    listing() { (cd "$work/readonly" && find . -printf '%p %s %T@\n' | sort); }
    before=$(listing)
    # Linked as users link it: -ltalvern from a library folder, the run-time path to the same folder.
    mkdir -p "$work/units"
    fpc -Fu"$work/readonly" -FU"$work/units" -Fl"$work/lib" -k-rpath="$work/lib" -o"$work/test_talvern" \
        "$tests/pascal/test_talvern.pas" >"$work/compile.log" 2>&1 || {
      cat "$work/compile.log"; echo "FAIL: fpc did not compile the test program"; exit 1; }
    grep -E 'Warning|Error' "$work/compile.log"
    after=$(listing)
    chmod -R u+w "$work/readonly"
    if [ "$before" != "$after" ]; then
      diff <(echo "$before") <(echo "$after")
      echo "FAIL: compiling with -FU wrote into the unit's read-only folder"; exit 1
    fi
    echo "pascal: compiled from a read-only copy of the unit with -FU$work/units; nothing written beside the unit"
    # The exit status matters: a Free Pascal program with no C library in its process fails an assertion
    # of glibc's loader at exit and exits with 127, after printing the right answers.
    run "pascal: the unit's imports, linked by name" "$work/test_talvern" "$data" "$library"

    # TALVERN_STDCALL counts on 32-bit Windows only, as in talvern.h: here the imports stay cdecl (as the
    # compiled unit records them) and the program built with the symbol still works with the library.
    mkdir -p "$work/stdcall"
    fpc -dTALVERN_STDCALL -Sew -Fu"$bindings/pascal" -FU"$work/stdcall" -Fl"$work/lib" -k-rpath="$work/lib" \
        -o"$work/stdcall/test_talvern" "$tests/pascal/test_talvern.pas" >"$work/stdcall.log" 2>&1 || {
      cat "$work/stdcall.log"; echo "FAIL: fpc did not compile talvern.pas with TALVERN_STDCALL"; exit 1; }
    conventions=$(ppudump "$work/stdcall/talvern.ppu" | grep -B8 -E '^ +Mangled name : (desinit|des3init|(ecb|cbc)3?(en|de)code)$' |
                  sed -n 's/^ *CallOption : //p' | sort | uniq -c | sed 's/^ *//')
    if [ "$conventions" != "10 CDecl" ]; then
      echo "FAIL: with TALVERN_STDCALL on this target the ten imports are [$conventions], expected [10 CDecl]"; exit 1
    fi
    echo "pascal: with -dTALVERN_STDCALL the ten imports are cdecl ($conventions)"
    run "pascal: the unit compiled with -dTALVERN_STDCALL" "$work/stdcall/test_talvern" "$data" "$library"
    ;;

  cobol)
    need cobc gnucobol3
    [ -n "$python" ] || need python3 python3
    # The cases, one a line: the COBOL program makes the calls and compares.
    "$python" -B "$tests/cobol/flatten.py" "$data" "$work/cases.txt" || { echo "FAIL: flatten.py did not read $data"; exit 1; }
    # Linked as the copybook says: -fstatic-call links each CALL to the function, -ltalvern from a folder
    # holding libtalvern.so; the run path to the same folder.
    cobc -x -fstatic-call -I "$bindings/cobol" -o "$work/testtalvern" "$tests/cobol/testtalvern.cob" \
         -L "$work/lib" -ltalvern -Q "-Wl,-rpath,$work/lib" || { echo "FAIL: cobc did not compile the test program"; exit 1; }
    run "cobol: linked (cobc -fstatic-call -ltalvern)" "$work/testtalvern" "$work/cases.txt" "$library"
    # The dialects the shops that compile with GnuCOBOL choose: IBM's and Micro Focus's (their -strict
    # forms have neither 78-levels nor CALL STATIC, which the copybook and its callers need).
    for std in ibm mf; do
      mkdir -p "$work/$std"
      cobc -std=$std -x -fstatic-call -I "$bindings/cobol" -o "$work/$std/testtalvern" "$tests/cobol/testtalvern.cob" \
           -L "$work/lib" -ltalvern -Q "-Wl,-rpath,$work/lib" || { echo "FAIL: cobc -std=$std did not compile the test program"; status=1; continue; }
      run "cobol: cobc -std=$std, linked" "$work/$std/testtalvern" "$work/cases.txt" "$library"
    done
    # A program in upper case as mainframe shops write it (COPY TALVERN., CALL STATIC 'DESINIT', fixed format
    # with sequence numbers, -std=ibm), folded to the copybook's and the library's names as the copybook says.
    mkdir -p "$work/shop"
    cobc -std=ibm -ffold-copy=lower -ffold-call=lower -x -I "$bindings/cobol" -o "$work/shop/shop" "$tests/cobol/shop.cob" \
         -L "$work/lib" -ltalvern -Q "-Wl,-rpath,$work/lib" || { echo "FAIL: cobc did not compile shop.cob"; status=1; }
    [ -x "$work/shop/shop" ] && run "cobol: upper case, -ffold-copy=lower -ffold-call=lower, COPY in LINKAGE" "$work/shop/shop"
    # Not linked: GnuCOBOL resolves each CALL at run time in what COB_PRE_LOAD loaded first.
    mkdir -p "$work/dynamic"
    cobc -x -I "$bindings/cobol" -o "$work/dynamic/testtalvern" "$tests/cobol/testtalvern.cob" || {
      echo "FAIL: cobc did not compile the test program (dynamic calls)"; exit 1; }
    run "cobol: resolved at run time, COB_PRE_LOAD=LIBRARY" \
      env COB_PRE_LOAD="$library" "$work/dynamic/testtalvern" "$work/cases.txt" "$library"
    run "cobol: resolved at run time, COB_PRE_LOAD=libtalvern from COB_LIBRARY_PATH" \
      env COB_PRE_LOAD=libtalvern COB_LIBRARY_PATH="$work/lib" "$work/dynamic/testtalvern" "$work/cases.txt" "$library"
    # Free format, both ways a program asks for it: cobc -free, and the directive >>SOURCE FORMAT IS FREE
    # (written from column 8, where a fixed-format line may hold it) in front of the program; the copybook
    # is read in the program's format. Linked by CALL STATIC, without -fstatic-call.
    mkdir -p "$work/free"
    { echo '       >>SOURCE FORMAT IS FREE'; cat "$tests/cobol/free_format.cob"; } >"$work/free/directive.cob"
    for form in "cobc -free:-free $tests/cobol/free_format.cob" "SOURCE FORMAT IS FREE: $work/free/directive.cob"; do
      name=${form%%:*} args=${form#*:}
      # shellcheck disable=SC2086 # the option and the file, split on purpose
      cobc -x $args -I "$bindings/cobol" -o "$work/free/free_format" -L "$work/lib" -ltalvern -Q "-Wl,-rpath,$work/lib" || {
        echo "FAIL: cobc did not compile the free-format program ($name)"; status=1; continue; }
      run "cobol: free format ($name), CALL STATIC" "$work/free/free_format"
    done
    # The example program: the FIPS 81 CBC example, chained by the program, printed as its header says.
    echo "--- cobol: bindings/cobol/cbcdemo.cob"
    cobc -x -I "$bindings/cobol" -o "$work/cbcdemo" "$bindings/cobol/cbcdemo.cob" \
         -L "$work/lib" -ltalvern -Q "-Wl,-rpath,$work/lib" || { echo "FAIL: cobc did not compile cbcdemo.cob"; exit 1; }
    out=$("$work/cbcdemo" 2>&1)
    printf '%s\n' "$out"
    expected=$(printf '%s\n' "key set-up: 0" "ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6" \
                              "decrypted  Now is the time for all ")
    if [ "$out" = "$expected" ]; then
      echo "cobol-demo: 1 passed, 0 failed"
    else
      echo "FAIL: cbcdemo printed something else than the FIPS 81 CBC example"; status=1
    fi
    ;;

  constants)
    # The screening names of every binding against the header's values (LIBRARY unused).
    [ -n "$python" ] || need python3 python3
    run "constants: every binding's screening names against include/talvern.h" \
      "$python" -B "$tests/check_constants.py" "$tests/../../include/talvern.h" "$bindings"
    ;;

  vb)
    # No Visual Basic runs here: the module's Declares and wrappers are read and checked against the header.
    [ -n "$python" ] || need python3 python3
    run "vb: bindings/vb/Talvern.bas against include/talvern.h" \
      "$python" -B "$tests/vb/check_declares.py" "$tests/../../include/talvern.h" "$bindings/vb/Talvern.bas"
    ;;

  pascal-wrong-size)
    need fpc fp-compiler
    source=$tests/pascal/wrong_size.pas
    echo "--- pascal: arguments of the wrong size must not compile ($source)"
    fpc -Fu"$bindings/pascal" -FU"$work" -o"$work/wrong_size" "$source" >"$work/compile.log" 2>&1
    rc=$?
    cat "$work/compile.log"
    # The lines marked "{ error N" are the wrong calls; each must be refused, and nothing else.
    expected=$(grep -n '{ error [0-9]' "$source" | cut -d: -f1 | sort -n | tr '\n' ' ')
    got=$(sed -n 's/^wrong_size\.pas(\([0-9]*\),[0-9]*) Error: \(Incompatible type for arg no\. [0-9]*\|Call by var for arg no\. [0-9]* has to match exactly\): Got "[^"]*",\{0,1\} expected "T[A-Za-z0-9]*"$/\1/p' \
            "$work/compile.log" | sort -n | tr '\n' ' ')
    all=$(grep -c ') Error: ' "$work/compile.log")  # errors at a place in a source file
    count=$(wc -w <<<"$expected")
    if [ $rc -eq 0 ] || [ -e "$work/wrong_size" ]; then
      echo "FAIL: fpc compiled a program that passes arrays of the wrong size"; status=1
    elif [ "$got" != "$expected" ]; then
      echo "FAIL: fpc refused lines [$got], expected type errors on lines [$expected]"; status=1
    elif ! grep -q "Fatal: There were $count errors compiling module" "$work/compile.log" || [ "$all" -ne "$count" ]; then
      echo "FAIL: expected exactly $count errors"; status=1
    else
      echo "pascal-wrong-size: $count passed, 0 failed (fpc refused each wrong call, exit status $rc)"
    fi
    ;;

  *)
    echo "FAIL: unknown binding $binding (python, dotnet, pascal, cobol, vb, constants, pascal-wrong-size)"
    exit 2 ;;
esac
exit $status
