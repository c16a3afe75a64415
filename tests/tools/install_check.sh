#!/usr/bin/env bash
# sfxpack as a user gets it: `cmake --install` into a temporary prefix, and the Debian package
# unpacked; each installed sfxpack builds a package with its own stub, and its manual page and bash
# completion know every option its --help explains. A copied sfxpack without a stub says where it
# looked. With SFX_DEB_INSTALL=1 (a throwaway machine, as root) the package is also installed with
# dpkg -i and removed again.
#
# usage: install_check.sh BUILD_DIR STUB_TREE
set -euo pipefail
build=$1
stub_tree=$2
if [ ! -f "$stub_tree/sfxstub.exe" ]; then
  echo "install_check: no stub at $stub_tree/sfxstub.exe (build the win32 tree): skipped"
  exit 77
fi
work=$(mktemp -d /tmp/sfx-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

mkdir -p "$work/stage/docs"
printf 'MZ not really a program, never run here\n' >"$work/stage/setup.exe"
printf 'read me\n' >"$work/stage/docs/readme.txt"

# The options one subcommand's --help explains: the first word of each option line.
help_options() { "$1" "$2" --help | sed -n 's/^  \(-[-A-Za-z]*\).*/\1/p' | sed 's/,$//'; }

# What the completion offers for the words given (the last one being completed).
complete_words() {
  local script=$1
  shift
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _sfxpack; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$script" "$@"
}

# Everything an installation must give: sfxpack builds with the stub it finds, man -l renders the
# page, and page and completion cover every option.
check_installed() {
  local sfxpack=$1 man_page=$2 completion=$3 what=$4
  [ -x "$sfxpack" ] || fail "$what: no $sfxpack"
  (cd "$work" && "$sfxpack" build --quiet -o "$work/$what.exe" --setup setup.exe -C stage .) ||
    fail "$what: build with the installed stub failed"
  "$sfxpack" list "$work/$what.exe" >/dev/null || fail "$what: list of the package failed"
  local rendered
  rendered=$(MANWIDTH=200 man -l "$man_page" 2>/dev/null) || fail "$what: man -l $man_page failed"
  grep -q 'SFXPACK(1)' <<<"$rendered" || fail "$what: the manual page has no title"
  for command in compress decompress build list extract; do
    grep -q "^ *sfxpack $command" <<<"$rendered" || fail "$what: the manual page lacks $command"
    local offered
    offered=$(complete_words "$completion" sfxpack "$command" -)
    for option in $(help_options "$sfxpack" "$command"); do
      [ "$option" = -h ] && continue
      grep -q -- "^ *$option\b" <<<"$rendered" || fail "$what: the manual page lacks $command $option"
      grep -qx -- "$option" <<<"$offered" || fail "$what: completion of '$command -' lacks $option"
    done
  done
  [ "$(complete_words "$completion" sfxpack li)" = list ] || fail "$what: 'sfxpack li' does not complete to list"
  [ "$(complete_words "$completion" sfxpack build --execution-level "" | tr '\n' ' ')" = \
    "asInvoker highestAvailable requireAdministrator " ] || fail "$what: the levels are not offered"
  echo "install_check: $what: sfxpack, its stub, manual page and completion work"
}

# --- cmake --install into a temporary prefix
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix/bin/sfxpack" "$work/prefix/share/man/man1/sfxpack.1" \
  "$work/prefix/share/bash-completion/completions/sfxpack" prefix

# --- a copy without a stub says where it looked; with one beside it, it takes that one
mkdir -p "$work/alone"
cp "$work/prefix/bin/sfxpack" "$work/alone/"
set +e
message=$(cd "$work" && "$work/alone/sfxpack" build -o "$work/alone.exe" --setup setup.exe -C stage . 2>&1)
code=$?
set -e
[ "$code" = 1 ] || fail "a copied sfxpack without a stub exited $code"
grep -qF "no stub found (looked for $work/alone/sfxstub.exe, " <<<"$message" ||
  fail "a copied sfxpack without a stub says: $message"
cp "$stub_tree/sfxstub.exe" "$work/alone/"
(cd "$work" && "$work/alone/sfxpack" build --quiet -o "$work/alone.exe" --setup setup.exe -C stage .) ||
  fail "a copied sfxpack does not take the stub beside it"
echo "install_check: a copied sfxpack names where it looked, and takes a stub beside it"

# --- the Debian package
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/deb/sfxpack_*.deb)
dpkg-deb -x "$deb" "$work/root"
check_installed "$work/root/usr/bin/sfxpack" "$work/root/usr/share/man/man1/sfxpack.1" \
  "$work/root/usr/share/bash-completion/completions/sfxpack" deb
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libc6 <<<"$depends" || fail "the package does not depend on libc6: $depends"
apt-get install -s "$deb" 2>/dev/null | grep -q '^Inst sfxpack' || fail "apt-get cannot install $deb"
echo "install_check: $(basename "$deb") (Depends: $depends) installs as far as apt-get can tell"
if [ "${SFX_DEB_INSTALL:-0}" = 1 ]; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r sfxpack >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  check_installed /usr/bin/sfxpack /usr/share/man/man1/sfxpack.1 /usr/share/bash-completion/completions/sfxpack dpkg-i
  man -w sfxpack >/dev/null || fail "man does not find the installed page"
fi
