#!/usr/bin/env bash
# Checks a built kvellis_*.deb: unpacks it into a temporary root, runs the
# unpacked programs there as an installed program (with a temporary home), and
# runs the desktop, AppStream and Debian checkers. Exits non-zero on the first
# failure, naming it.
#
#   scripts/check-package.sh kvellis_<version>_<arch>.deb
set -euo pipefail

deb=$(realpath "${1:?usage: check-package.sh PACKAGE.deb}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
home=$work/home
mkdir -p "$root" "$home"

failed() { echo "check-package: FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "unpack $(basename "$deb")"
dpkg -x "$deb" "$root"
for f in usr/bin/kvellis usr/bin/kvellis-cli usr/bin/kvellis-basesim \
         usr/share/kvellis/config.xml usr/share/kvellis/language.dat \
         usr/share/applications/kvellis.desktop usr/share/mime/packages/kvellis.xml \
         usr/share/icons/hicolor/scalable/apps/kvellis.svg usr/share/icons/hicolor/48x48/apps/kvellis.png \
         usr/share/man/man1/kvellis.1.gz usr/share/man/man1/kvellis-cli.1.gz usr/share/man/man1/kvellis-basesim.1.gz \
         usr/share/doc/kvellis/copyright; do
  [ -e "$root/$f" ] || failed "the package has no $f"
done
sample=$(ls "$root"/usr/share/kvellis/samples/*.wt | head -n 1)
[ -n "$sample" ] || failed "the package has no sample template"

# Every file under usr/ with its size and time: a run must change none of them.
snapshot() { (cd "$root" && find usr -printf '%p %s %T@ %m\n' | sort); }
snapshot > "$work/before"

# The unpacked programs as a user would run them: a home of their own, no
# library path, no display.
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "$@"
}
bin=$root/usr/bin

step "kvellis-cli --help"
run "$bin/kvellis-cli" --help > "$work/help.txt" || failed "kvellis-cli --help"
grep -q "kvellis-cli paths" "$work/help.txt" || failed "kvellis-cli --help does not list paths"

step "kvellis-cli catalog"
run "$bin/kvellis-cli" catalog > "$work/catalog.txt" || failed "kvellis-cli catalog"
[ -s "$work/catalog.txt" ] || failed "kvellis-cli catalog listed no badge type"
head -n 3 "$work/catalog.txt"

step "kvellis-cli render $(basename "$sample")"
run "$bin/kvellis-cli" render "$sample" -o "$work/badge.png" || failed "kvellis-cli render"
head -c 8 "$work/badge.png" | od -An -tx1 | grep -q "89 50 4e 47" || failed "render wrote no PNG"

step "kvellis-cli paths"
run "$bin/kvellis-cli" paths | tee "$work/paths.txt" || failed "kvellis-cli paths"
grep -q "^Installed" "$work/paths.txt" || failed "the unpacked program does not see itself installed"
grep -q "Badge catalog: $root/usr/share/kvellis/config.xml" "$work/paths.txt" || failed "the catalog is not the shared one"
grep -q "Firmware folder: $home/.local/share/kvellis/Firmware" "$work/paths.txt" || failed "firmware does not go to the user's data folder"
grep -q "Update service settings: $home/.config/kvellis/update.ini" "$work/paths.txt" || failed "update.ini is not in the user's config folder"

step "kvellis-basesim --help"
run "$bin/kvellis-basesim" --help > /dev/null || failed "kvellis-basesim --help"

step "kvellis $(basename "$sample") (offscreen, one picture of the window)"
run "$bin/kvellis" --screenshot "$work/window.png" "$sample" || failed "kvellis did not start"
[ -s "$work/window.png" ] || failed "kvellis saved no picture of its window"
ls "$home"/.local/share/kvellis/logs/*.log > /dev/null 2>&1 || failed "kvellis wrote no log into the user's data folder"

step "nothing written under usr/"
snapshot > "$work/after"
diff -u "$work/before" "$work/after" || failed "a run from the unpacked root changed files under its usr/"

step "the .wt file type, by its magic"
mkdir -p "$work/xdg/mime/packages"
cp "$root/usr/share/mime/packages/kvellis.xml" "$work/xdg/mime/packages/"
update-mime-database "$work/xdg/mime" > /dev/null 2>&1
cp "$sample" "$work/template-without-extension"
for f in "$sample" "$work/template-without-extension"; do
  type=$(env XDG_DATA_DIRS="$work/xdg:/usr/share" XDG_DATA_HOME="$work/xdg-none" gio info -a standard::content-type "$f" \
         | sed -n 's/.*standard::content-type: //p')
  [ "$type" = "application/x-kvellis-template" ] || failed "$(basename "$f") is \"$type\", not a Kvellis template"
done

step "desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/kvellis.desktop" || failed "desktop-file-validate"
grep -q '^Exec=kvellis %f$' "$root/usr/share/applications/kvellis.desktop" || failed "the menu entry does not pass the file"

step "appstreamcli validate --no-net"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || failed "appstreamcli validate"

step "lintian"
# Warnings may stay; an error (an E: line) fails the check.
set +e
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.txt"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ] || grep -q '^E:' "$work/lintian.txt"; then
  failed "lintian reports errors"
fi

echo "check-package: all checks passed for $(basename "$deb")"
