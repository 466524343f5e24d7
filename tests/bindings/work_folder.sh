#!/usr/bin/env bash
# run.sh empties its WORK-DIR first: it must refuse anything there that is not a folder it made or an
# empty one, and leave it as it was.
#
#   work_folder.sh LIBRARY BINDINGS-DIR DATA-DIR SCRATCH-DIR
#
# Ends with "work-folder: N passed, N failed"; exit status 1 on any failure.
set -uo pipefail
[ $# -eq 4 ] || { sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
run=$(cd "$(dirname "$0")" && pwd)/run.sh
library=$1 bindings=$2 data=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"
passed=0 failed=0

# refused WHAT PATH: run.sh given PATH must exit 2 and leave everything under PATH's folder unchanged.
refused() {
  local what=$1 path=$2 before after out rc
  before=$(cd "$scratch" && find . -exec stat -c '%n %F %s %Y' {} + | sort; cat "$scratch"/* 2>/dev/null | md5sum)
  out=$("$run" python "$library" "$bindings" "$data" "$path" 2>&1)
  rc=$?
  after=$(cd "$scratch" && find . -exec stat -c '%n %F %s %Y' {} + | sort; cat "$scratch"/* 2>/dev/null | md5sum)
  if [ $rc -eq 2 ] && [ "$before" = "$after" ] && grep -q "^FAIL: $path is not" <<<"$out"; then
    passed=$((passed + 1)); echo "ok   $what: $out"
  else
    failed=$((failed + 1)); echo "FAIL $what: exit status $rc, output: $(head -3 <<<"$out")"
    diff <(echo "$before") <(echo "$after")
  fi
}

echo "a file of mine" >"$scratch/notes.txt"
refused "a file" "$scratch/notes.txt"
mkdir "$scratch/mine" && echo "kept" >"$scratch/mine/data"
refused "a folder of someone else's" "$scratch/mine"
ln -s mine "$scratch/link"
refused "a link to a folder" "$scratch/link"
ln -s notes.txt "$scratch/file-link"
refused "a link to a file" "$scratch/file-link"
ln -s absent "$scratch/dangling"
refused "a dangling link" "$scratch/dangling"
# The mark must be a file run.sh made, not any entry of that name.
mkdir -p "$scratch/marked/.binding-test-work" && echo "kept" >"$scratch/marked/data"
refused "a folder whose mark is a folder" "$scratch/marked"

rm -rf "$scratch"
echo "work-folder: $passed passed, $failed failed"
[ $failed -eq 0 ]
