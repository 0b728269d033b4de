#!/usr/bin/env bash
# Compiles the Windows resource script with the MinGW resource compiler and checks
# what the executable would carry: the icon group, the version block and the
# application manifest, and nothing else.
#   check-resources.sh [SOURCE_DIR]   (default: this script's folder)
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../icons/binread.sh"
src=$(cd "${1:-$here}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

windres=x86_64-w64-mingw32-windres
command -v "$windres" >/dev/null || { echo "$windres is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
res=$work/orvalen.res
# The MinGW compiler driver is not installed here; the host's C preprocessor does the same job.
"$windres" --preprocessor=cpp --preprocessor-arg=-DRC_INVOKED -I "$src" \
  -O res -o "$res" "$src/orvalen.rc"

# Walk the .res records: DataSize, HeaderSize, TYPE, NAME, ..., LanguageId, Version,
# Characteristics, then the data, each record aligned to 4 bytes. TYPE and NAME
# are 0xFFFF + number here (string names are reported by their first code unit).
declare -A data_off data_len
listing=()
total=$(size_of "$res")
pos=0
while [ "$pos" -lt "$total" ]; do
  dsize=$(le32 "$res" "$pos"); hsize=$(le32 "$res" $(( pos + 4 )))
  if [ "$(le16 "$res" $(( pos + 8 )))" = 65535 ] && [ "$(le16 "$res" $(( pos + 12 )))" = 65535 ]; then
    key="$(le16 "$res" $(( pos + 10 ))):$(le16 "$res" $(( pos + 14 )))"
  else
    key="named@$pos"
  fi
  if [ "$dsize" -gt 0 ] || [ "$key" != 0:0 ]; then   # the first record is an empty marker
    listing+=("$key")
    data_off[$key]=$(( pos + hsize )); data_len[$key]=$dsize
  fi
  pos=$(( (pos + hsize + dsize + 3) / 4 * 4 ))
done

# type:name of every resource; RT_ICON 3, RT_GROUP_ICON 14, RT_VERSION 16, RT_MANIFEST 24.
expect_eq "resources in the file" "$(printf '%s\n' "${listing[@]}" | sort -t: -k1n -k2n | tr '\n' ' ')" \
  "3:1 3:2 3:3 3:4 3:5 3:6 14:32512 16:1 24:1 "

# res_data KEY DEST
res_data() { extract "$res" "${data_off[$1]}" "${data_len[$1]}" "$2"; }

# --- Icon group 32512: GRPICONDIR, then 14-byte entries referring to RT_ICON ids.
check_icon_group() {
  local g=$work/group n=0 e w h planes bpp bytes id size
  local sizes=(32 16 24 48 64 256)
  [ -n "${data_off[14:32512]:-}" ] || { fail "icon group 32512 is missing"; return; }
  res_data 14:32512 "$g"
  expect_eq "icon group header" "$(le16 "$g" 0) $(le16 "$g" 2) $(le16 "$g" 4)" "0 1 6"
  expect_eq "icon group length" "$(size_of "$g")" $(( 6 + 14 * 6 ))
  for size in "${sizes[@]}"; do
    e=$(( 6 + 14 * n ))
    w=$(u8 "$g" "$e"); h=$(u8 "$g" $(( e + 1 )))
    [ "$w" = 0 ] && w=256; [ "$h" = 0 ] && h=256
    planes=$(le16 "$g" $(( e + 4 ))); bpp=$(le16 "$g" $(( e + 6 )))
    bytes=$(le32 "$g" $(( e + 8 ))); id=$(le16 "$g" $(( e + 12 )))
    expect_eq "icon group entry $n (w h planes bpp)" "$w $h $planes $bpp" "$size $size 1 32"
    if [ -z "${data_off[3:$id]:-}" ]; then
      fail "icon group entry $n refers to missing icon $id"
    else
      res_data "3:$id" "$work/icon-$n.png"
      expect_eq "icon group entry $n byte count" "$bytes" "${data_len[3:$id]}"
      expect_eq "icon $id image (w h depth colour-type)" "$(png_info "$work/icon-$n.png")" "$size $size 8 6"
    fi
    n=$(( n + 1 ))
  done
  # The window icon the host draws must be the same picture the shell shows.
  local inc=$src/../src/context/default_window_icon.inc
  [ "$(tail -n +2 "$inc" | grep -o '0x[0-9a-f][0-9a-f]' | sed 's/^0x//' | tr -d '\n')" = "$(rgba_hex "$work/icon-0.png")" ] \
    || fail "default_window_icon.inc differs from the icon group's 32x32 image"
}

# --- Version block: fixed part read from the raw bytes, strings from the decompiled script.
check_version() {
  local v=$work/version
  [ -n "${data_off[16:1]:-}" ] || { fail "version block 1 is missing"; return; }
  res_data 16:1 "$v"
  # VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding, VS_FIXEDFILEINFO.
  expect_eq "version block length" "$(le16 "$v" 0)" "$(size_of "$v")"
  expect_eq "version block key" "$(ascii "$v" 6 30 | tr -d '\0')" VS_VERSION_INFO
  expect_eq "fixed part size" "$(le16 "$v" 2)" 52
  local f=40 fields=() i
  for i in $(seq 0 12); do fields+=("$(printf 0x%x "$(le32 "$v" $(( f + 4 * i )))")"); done
  # signature, struct version, file MS/LS, product MS/LS, flags mask, flags, OS, type, subtype, date MS/LS
  expect_eq "fixed part" "${fields[*]}" \
    "0xfeef04bd 0x10000 0x100006 0x0 0x100006 0x0 0x0 0x0 0x40004 0x1 0x0 0x0 0x0"

  "$windres" -i "$res" -O rc -o "$work/decompiled.rc"
  sed -n '/^1 VERSIONINFO/,/^END/p' "$work/decompiled.rc" > "$work/version.rc"
  cat > "$work/version.expected" <<'EOF'
1 VERSIONINFO
 FILEVERSION 16, 6, 0, 0
 PRODUCTVERSION 16, 6, 0, 0
 FILEOS 0x40004
 FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "000004b0"
    BEGIN
      VALUE "CompanyName", "orvalen"
      VALUE "FileDescription", "Orvalen"
      VALUE "FileVersion", "16.6.0"
      VALUE "ProductName", "Orvalen"
      VALUE "ProductVersion", "16.6.0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0, 1200
  END
END
EOF
  diff -u "$work/version.expected" "$work/version.rc" >&2 || fail "version block differs (diff above)"
}

# --- Manifest 1: exactly one dependency, on common controls 6.
check_manifest() {
  local m=$work/manifest identity
  [ -n "${data_off[24:1]:-}" ] || { fail "manifest 1 is missing"; return; }
  res_data 24:1 "$m"
  cmp -s "$m" "$src/orvalen.exe.manifest" || fail "manifest resource differs from orvalen.exe.manifest"
  grep -q '^<?xml version="1.0" encoding="UTF-8"' "$m" || fail "manifest lacks its XML declaration"
  expect_eq "manifest elements" "$(grep -o '<[A-Za-z][A-Za-z]*' "$m" | tr '\n' ' ')" \
    "<assembly <dependency <dependentAssembly <assemblyIdentity "
  expect_eq "manifest root" "$(tr '\n' ' ' < "$m" | grep -o '<assembly [^>]*>' | grep -o '[A-Za-z]*="[^"]*"' | sort | tr '\n' ' ')" \
    'manifestVersion="1.0" xmlns="urn:schemas-microsoft-com:asm.v1" '
  identity=$(tr '\n' ' ' < "$m" | grep -o '<assemblyIdentity[^>]*>' | grep -o '[A-Za-z]*="[^"]*"' | sort | tr '\n' ' ')
  expect_eq "manifest dependency" "$identity" \
    'language="*" name="Microsoft.Windows.Common-Controls" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" type="win32" version="6.0.0.0" '
}

check_icon_group
check_version
check_manifest
finish
