#!/usr/bin/env bash
# Checks the committed raster icons.
#   check-icons.sh files [ROOT]   sizes and formats of every icon file, ICO and ICNS
#                                 structure, and the window icon's bytes against the 32x32 PNG
#   check-icons.sh fresh [ROOT]   the committed files are exactly what make-icons.sh renders
#                                 from the current SVG
# ROOT defaults to the repository.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
. "$here/binread.sh"
mode=${1:?usage: check-icons.sh files|fresh [ROOT]}
root=$(cd "${2:-$here/../..}" && pwd)
icons=$root/host/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check_png LABEL FILE SIZE: a PNG of SIZE x SIZE, 8 bits a channel, RGBA.
check_png() {
  if [ ! -f "$2" ]; then fail "$1: missing"; return; fi
  expect_eq "$1 (width height depth colour-type)" "$(png_info "$2")" "$3 $3 8 6"
}

# check_ico FILE SIZE...: an ICO holding exactly PNG entries of these sizes, in order.
check_ico() {
  local f=$1; shift
  local n=0 size entry w h planes bpp len off
  expect_eq "$f header" "$(le16 "$f" 0) $(le16 "$f" 2) $(le16 "$f" 4)" "0 1 $#"
  for size in "$@"; do
    entry=$(( 6 + 16 * n ))
    w=$(u8 "$f" "$entry"); h=$(u8 "$f" $(( entry + 1 )))
    [ "$w" = 0 ] && w=256; [ "$h" = 0 ] && h=256
    planes=$(le16 "$f" $(( entry + 4 ))); bpp=$(le16 "$f" $(( entry + 6 )))
    len=$(le32 "$f" $(( entry + 8 ))); off=$(le32 "$f" $(( entry + 12 )))
    expect_eq "$f entry $n (w h planes bpp)" "$w $h $planes $bpp" "$size $size 1 32"
    if [ $(( off + len )) -gt "$(size_of "$f")" ]; then
      fail "$f entry $n: data runs past the end of the file"
    else
      extract "$f" "$off" "$len" "$work/ico-$n.png"
      check_png "$f entry $n image" "$work/ico-$n.png" "$size"
    fi
    n=$(( n + 1 ))
  done
}

# check_icns FILE TYPE:SIZE...: an ICNS whose entries are exactly these PNGs, in order.
check_icns() {
  local f=$1; shift
  local total pos=8 n=0 type len
  local -a want=("$@") got=()
  total=$(size_of "$f")
  expect_eq "$f magic" "$(ascii "$f" 0 4)" icns
  expect_eq "$f declared length" "$(be32 "$f" 4)" "$total"
  while [ "$pos" -lt "$total" ]; do
    type=$(ascii "$f" "$pos" 4); len=$(be32 "$f" $(( pos + 4 )))
    if [ "$len" -lt 8 ] || [ $(( pos + len )) -gt "$total" ]; then
      fail "$f: entry $type at $pos has a bad length $len"; return
    fi
    extract "$f" $(( pos + 8 )) $(( len - 8 )) "$work/icns-$n.png"
    got+=("$type:$(png_info "$work/icns-$n.png" | cut -d' ' -f1)")
    [ "$(png_info "$work/icns-$n.png" | cut -d' ' -f3-)" = "8 6" ] || fail "$f $type: not an RGBA PNG"
    pos=$(( pos + len )); n=$(( n + 1 ))
  done
  expect_eq "$f entries (type:width)" "${got[*]}" "${want[*]}"
}

# The window icon include: a comment line, then exactly the RGBA bytes of the 32x32 image.
check_window_icon() {
  local inc=$root/host/src/context/default_window_icon.inc values count
  if [ ! -f "$inc" ]; then fail "$inc: missing"; return; fi
  head -1 "$inc" | grep -q '^// .*make-icons\.sh' || fail "$inc: first line is not the generator comment"
  if tail -n +2 "$inc" | tr -d ' \n,' | sed 's/0x[0-9a-f][0-9a-f]//g' | grep -q .; then
    fail "$inc: holds something besides comma-separated byte values"
  fi
  values=$(tail -n +2 "$inc" | grep -o '0x[0-9a-f][0-9a-f]' | sed 's/^0x//' | tr -d '\n')
  count=$(( ${#values} / 2 ))
  expect_eq "$inc byte count" "$count" 4096
  [ "$values" = "$(rgba_hex "$icons/32x32.png")" ] || fail "$inc: bytes differ from the pixels of host/icons/32x32.png"
  [ "$values" = "$(rgba_hex "$work/ico-0.png")" ] || fail "$inc: bytes differ from the pixels of the icon group's 32x32 image"
}

check_files() {
  check_png "32x32.png" "$icons/32x32.png" 32
  check_png "128x128.png" "$icons/128x128.png" 128
  check_png "128x128@2x.png" "$icons/128x128@2x.png" 256
  local n
  for n in 16 24 32 48 64 128 256 512; do
    check_png "hicolor ${n}x$n" "$icons/hicolor/${n}x$n/apps/orvalen.png" "$n"
  done

  check_ico "$root/host/windows/orvalen.ico" 32 16 24 48 64 256
  cmp -s "$icons/icon.ico" "$root/host/windows/orvalen.ico" \
    || fail "host/icons/icon.ico differs from host/windows/orvalen.ico"
  check_icns "$icons/icon.icns" \
    icp4:16 icp5:32 ic11:32 ic12:64 ic07:128 ic13:256 ic08:256 ic14:512 ic09:512 ic10:1024

  check_window_icon
}

check_fresh() {
  local f
  "$here/make-icons.sh" "$work/fresh" >/dev/null
  for f in $(cd "$work/fresh" && find . -type f | sort); do
    cmp -s "$work/fresh/$f" "$root/$f" || fail "${f#./} is stale or differs: run host/icons/make-icons.sh"
  done
}

case $mode in
  files) check_files ;;
  fresh) check_fresh ;;
  *) echo "usage: check-icons.sh files|fresh [ROOT]" >&2; exit 2 ;;
esac
finish
