#!/usr/bin/env bash
# Checks packages written by sfxpack with tools that know PE files independently of it: pefile
# (resources and checksum), wrestool, objdump, llvm-readobj, and osslsigncode (sign, verify, then build on the
# signed stub, which must drop the signature). Also checks that a package rebuilt from what
# `sfxpack extract` wrote equals the original.
#
# usage: pe_tools_check.sh SFXPACK CORPUS_DIR [STUB...]
# $SFX_CORPUS, when set, names the corpus in place of CORPUS_DIR. Without STUB arguments the stubs
# are sfxstub.exe where sfxpack finds it by default (if built) and a linker-made executable from
# the corpus. Exit 77 (skipped) when a tool or the corpus is missing.
set -euo pipefail

sfxpack=$1
corpus=${SFX_CORPUS:-$2}
shift 2

if [ ! -d "$corpus" ]; then
  from="set SFX_CORPUS to its folder"
  [ -n "${SFX_CORPUS:-}" ] && from="from SFX_CORPUS"
  echo "skipped: corpus not found at $(realpath -m "$corpus") ($from)"; exit 77
fi

for tool in /usr/bin/python3 wrestool objdump llvm-readobj osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pefile' 2>/dev/null || { echo "skipped: python3-pefile is missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stubs=("$@")
if [ ${#stubs[@]} -eq 0 ]; then
  dir=$(dirname "$sfxpack")
  for candidate in "$dir/sfxstub.exe" "$dir/../win32/sfxstub.exe"; do
    if [ -f "$candidate" ]; then stubs+=("$candidate"); break; fi
  done
  stubs+=("$corpus/pe/notepad.exe")
fi

# Sample input: a setup program, a text file, a file in a subfolder, an empty file.
mkdir -p "$work/in/docs"
cp "$corpus/pe/explorer.exe" "$work/in/setup.exe"
cp "$corpus/text/GPL-3.txt" "$work/in/docs/licence.txt"
printf 'hello\r\n' >"$work/in/readme.txt"
: >"$work/in/empty.dat"

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  # A subshell outside any condition, so that set -e stops the check at its first failing command.
  set +e
  (
    set -e
    "$@"
  ) >"$work/out.log" 2>&1
  local status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
    sed 's/^/    /' "$work/out.log"
  fi
}

pefile_check() {  # pefile_check PACKAGE STUB
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys, pefile
pkg, stub = sys.argv[1], sys.argv[2]
pe = pefile.PE(pkg)
assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "checksum"
assert pe.FILE_HEADER.TimeDateStamp == 1700000000, "time stamp"
assert pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0, "no certificate"
data = pe.__data__
def resources(p):
    found = {}
    for t in p.DIRECTORY_ENTRY_RESOURCE.entries:
        tname = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            for l in n.directory.entries:
                e = l.data.struct
                found[(tname, n.id)] = p.get_data(e.OffsetToData, e.Size)
    return found
got = resources(pe)
assert got[(10, 500)] == b"Install the sample?\0", got[(10, 500)]
assert got[(10, 501)] == b"Sample \xe9\0", got[(10, 501)]
assert got[(10, 502)] == b"setup.exe\0", got[(10, 502)]
files = sorted(k[1] for k in got if k[0] == "FILES")
assert files == [1000, 1001, 1002, 1003], files
names = [got[("FILES", i)].split(b"\0", 1)[0] for i in files]
assert names == [b"docs\\licence.txt", b"empty.dat", b"readme.txt", b"setup.exe"], names
entry = got[("FILES", 1002)]
assert entry == b"readme.txt\0" + (1700000000 * 10**7 + 116444736000000000).to_bytes(8, "little") + b"hello\r\n"
# Every resource of the stub that is not a package resource is still there, unchanged.
sp = pefile.PE(stub)
if hasattr(sp, "DIRECTORY_ENTRY_RESOURCE"):
    for key, value in resources(sp).items():
        if key[0] == "FILES" or (key[0] == 10 and key[1] in (500, 501, 502)):
            continue
        assert got.get(key) == value, "stub resource %r" % (key,)
# The section table is consistent with the file, and one section named .rsrc holds the resources.
last = max(pe.sections, key=lambda s: s.VirtualAddress)
align = pe.OPTIONAL_HEADER.SectionAlignment
assert pe.OPTIONAL_HEADER.SizeOfImage == (last.VirtualAddress + last.Misc_VirtualSize + align - 1) // align * align
rsrc = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc"]
assert len(rsrc) == 1, "sections named .rsrc: %d" % len(rsrc)
assert pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress == rsrc[0].VirtualAddress
# A relocation section keeps its bytes wherever it now lies.
if sp.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size:
    old, new = sp.OPTIONAL_HEADER.DATA_DIRECTORY[5], pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    assert old.Size == new.Size
    assert sp.get_data(old.VirtualAddress, old.Size) == pe.get_data(new.VirtualAddress, new.Size), "relocations"
for s in pe.sections:
    assert s.PointerToRawData % pe.OPTIONAL_HEADER.FileAlignment == 0
    assert s.PointerToRawData + s.SizeOfRawData <= len(data)
EOF
}

wrestool_check() {  # every package resource listed
  local listing
  listing=$(wrestool -l "$1")
  for id in 500 501 502; do grep -q -- "--type=10 --name=$id " <<<"$listing" || return 1; done
  [ "$(grep -c -- "--type='FILES'" <<<"$listing")" -eq 4 ]
}

readers_check() {  # pefile and llvm-readobj list the same resources; one .rsrc
  /usr/bin/python3 "$(dirname "$0")/pe_readers.py" "$1"
}

objdump_check() {
  local out
  out=$(objdump -p "$1" 2>&1) || return 1
  ! grep -qE '^objdump: |[Ww]arning:' <<<"$out" && grep -q 'Resource Directory' <<<"$out"
}

signing_check() {  # sign the package, verify it, then use the signed file as a stub
  local pkg=$1 dir=$work/sign-$2
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
    -subj "/CN=sfxpack test" 2>/dev/null
  osslsigncode sign -certs "$dir/cert.pem" -key "$dir/key.pem" -n "Sample" -in "$pkg" -out "$dir/signed.exe" >/dev/null
  osslsigncode verify -CAfile "$dir/cert.pem" -in "$dir/signed.exe" | grep -q 'Signature verification: ok'
  SOURCE_DATE_EPOCH=1700000000 "$sfxpack" build -o "$dir/resigned.exe" --setup setup.exe \
    --caption "Sample é" --prompt "Install the sample?" --stub "$dir/signed.exe" -C "$work/in" . 2>"$dir/err"
  grep -q 'warning: .*signature is removed' "$dir/err"
  /usr/bin/python3 - "$dir/resigned.exe" <<'EOF'
import sys, pefile
pe = pefile.PE(sys.argv[1])
assert pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress == 0 and pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0
assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
EOF
  # The rebuilt package signs and verifies again.
  osslsigncode sign -certs "$dir/cert.pem" -key "$dir/key.pem" -in "$dir/resigned.exe" -out "$dir/again.exe" >/dev/null
  osslsigncode verify -CAfile "$dir/cert.pem" -in "$dir/again.exe" | grep -q 'Signature verification: ok'
}

roundtrip_check() {  # extract, rebuild from what was extracted, compare
  local pkg=$1 stub=$2 dir=$work/rt
  rm -rf "$dir"
  "$sfxpack" extract "$pkg" "$dir/out"
  cmp "$dir/out/setup.exe" "$work/in/setup.exe"
  cmp "$dir/out/docs/licence.txt" "$work/in/docs/licence.txt"
  [ "$(stat -c %Y "$dir/out/readme.txt")" = 1700000000 ]
  SOURCE_DATE_EPOCH=1700000000 "$sfxpack" build -o "$dir/again.exe" --setup setup.exe \
    --caption "Sample é" --prompt "Install the sample?" --stub "$stub" -C "$dir/out" .
  cmp "$pkg" "$dir/again.exe"
}

for stub in "${stubs[@]}"; do
  name=$(basename "$stub")
  pkg=$work/pkg-$name
  SOURCE_DATE_EPOCH=1700000000 "$sfxpack" build -o "$pkg" --setup setup.exe --caption "Sample é" \
    --prompt "Install the sample?" --stub "$stub" -C "$work/in" .
  check "$name: pefile reads the resources and agrees on the checksum" pefile_check "$pkg" "$stub"
  check "$name: wrestool lists the package resources" wrestool_check "$pkg"
  check "$name: objdump accepts the file" objdump_check "$pkg"
  check "$name: llvm-readobj and pefile list the same resources in one .rsrc" readers_check "$pkg"
  check "$name: osslsigncode signs and verifies; a signed stub loses its signature" signing_check "$pkg" "$name"
  check "$name: a package rebuilt from its extracted files is identical" roundtrip_check "$pkg" "$stub"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
