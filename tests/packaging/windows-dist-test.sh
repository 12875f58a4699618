#!/bin/bash
# The Windows zip as a sysop gets it: make windows-dist, its file list, its
# text files in CR LF, and the demo board's night run under wine from the
# unpacked folder, by pelorvan.exe and by nightly.bat, against the Linux
# run: the same screen through a pipe and the same bulletins, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=$(pwd)
JOBS=${JOBS:-8}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

fail() { echo "windows-dist-test: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kavel-dist-XXXXXX")
export WINEDEBUG=-all WINEPREFIX=$work/wine
mkdir "$WINEPREFIX"
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The zip, and the Linux programs of make demo to compare with.
for target in windows-dist release; do
  make "$target" JOBS="$JOBS" >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make $target failed"; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows-release/CMakeCache.txt)
zip=build-windows-release/kavel-$version-win64.zip
[ -f "$zip" ] || fail "no $zip"

echo "== the file list of $(basename "$zip")"
expected="LICENSE.txt
README.txt
examples/CALLS.TPL
examples/DLRATIO.TPL
examples/DOWNLOAD.TPL
examples/KBDOWN.TPL
examples/KBRATIO.TPL
examples/KBUP.TPL
examples/POSTCALL.TPL
examples/POSTS.TPL
examples/TOPUSERS.CTL
examples/UPLOAD.TPL
examples/board.txt
kavel.exe
mkboard.exe
nightly.bat
pelorvan.exe"
actual=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "the zip holds:
$actual"

# The Linux run, as make demo makes it.
linux=$work/linux/C
mkdir -p "$linux/TG/KAVEL" "$linux/TG/BULLETIN"
build-release/mkboard demo/board.txt "$linux/TG" >/dev/null
cp demo/TOPUSERS.CTL demo/*.TPL "$linux/TG/KAVEL/"
(cd "$linux/TG/KAVEL" && PELORVAN_DRIVE_C=$linux "$here/build-release/pelorvan" TOPUSERS.CTL >"$work/linux.out")

# The Windows board: the zip unpacked into the board's folder of the
# programs, the examples' control file and templates beside them, the
# board written by the zip's mkboard.exe.
windows=$work/windows/C
folder=$windows/TG/KAVEL
mkdir -p "$folder" "$windows/TG/BULLETIN"
unzip -q "$zip" -d "$folder"
echo "== CR LF in the text files"
for text in README.txt LICENSE.txt nightly.bat examples/board.txt; do
  if LC_ALL=C grep -q $'[^\r]$\|^$' "$folder/$text"; then fail "$text has a line not ended by CR LF"; fi
done
grep -q '^## Windows' "$folder/README.txt" || fail "README.txt has no Windows section"

echo "== the version resources"
for exe in pelorvan.exe kavel.exe mkboard.exe; do
  resource=$(strings -el "$folder/$exe" | tr '\n' '|')
  case $resource in
    *"|ProductName|KAVEL|"*"ProductVersion|$version|"*) ;;
    *) fail "$exe has no version resource of KAVEL $version" ;;
  esac
done

echo "== wine"
"$WINESERVER" -p
"$WINE" wineboot -i >/dev/null 2>&1
wpath() { printf 'Z:%s' "${1//\//\\}"; }

cp "$folder"/examples/TOPUSERS.CTL "$folder"/examples/*.TPL "$folder/"
(cd "$folder" && "$WINE" mkboard.exe 'examples\board.txt' "$(wpath "$windows/TG")" >/dev/null)
cmp "$linux/TG/DATA/USERS.DAT" "$windows/TG/DATA/USERS.DAT" || fail "mkboard.exe wrote another USERS.DAT"

echo "== pelorvan.exe from the unpacked folder"
status=0
(cd "$folder" && PELORVAN_DRIVE_C=$(wpath "$windows") "$WINE" pelorvan.exe TOPUSERS.CTL >"$work/windows.out") || status=$?
[ $status = 0 ] || fail "pelorvan.exe ended with status $status"
cmp "$work/linux.out" "$work/windows.out" || fail "pelorvan.exe's screen differs from the Linux run's"
diff -r "$linux/TG/BULLETIN" "$windows/TG/BULLETIN" >/dev/null || fail "the bulletins differ from the Linux run's"
[ "$(ls "$windows/TG/BULLETIN" | wc -l)" = 9 ] || fail "not nine bulletins"

echo "== nightly.bat, its drive line set as the README says"
rm -f "$windows"/TG/BULLETIN/*
sed -i "s|^set PELORVAN_DRIVE_C=.*\r\$|set PELORVAN_DRIVE_C=$(wpath "$windows" | sed 's/\\/\\\\/g')\r|" "$folder/nightly.bat"
status=0
(cd "$work" && "$WINE" cmd /c "$(wpath "$folder")\\nightly.bat" >/dev/null 2>&1) || status=$?
[ $status = 0 ] || fail "nightly.bat ended with status $status"
cmp "$work/linux.out" "$folder/LASTRUN.TXT" || fail "LASTRUN.TXT is not the run's screen"
diff -r "$linux/TG/BULLETIN" "$windows/TG/BULLETIN" >/dev/null || fail "nightly.bat's bulletins differ"

echo "== windows-dist: all passed"
