# Byte-level readers shared by the icon and resource checks (sourced, not run).
# Offsets are in bytes from the start of the file.

u8()   { od -An -v -tu1 -j "$2" -N1 "$1" | tr -d ' \n'; }
le16() { od -An -v -tu2 -j "$2" -N2 --endian=little "$1" | tr -d ' \n'; }
le32() { od -An -v -tu4 -j "$2" -N4 --endian=little "$1" | tr -d ' \n'; }
be32() { od -An -v -tu4 -j "$2" -N4 --endian=big "$1" | tr -d ' \n'; }
ascii() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
size_of() { stat -c %s "$1"; }

# extract FILE OFFSET LENGTH DEST
extract() { dd if="$1" of="$4" iflag=skip_bytes,count_bytes skip="$2" count="$3" bs=64K status=none; }

# png_info FILE: "WIDTH HEIGHT BITDEPTH COLOURTYPE", or "not-png".
png_info() {
  if [ "$(size_of "$1")" -lt 33 ] || [ "$(xxd -p -l 8 "$1")" != 89504e470d0a1a0a ] \
     || [ "$(ascii "$1" 12 4)" != IHDR ]; then
    echo not-png
    return
  fi
  echo "$(be32 "$1" 16) $(be32 "$1" 20) $(u8 "$1" 24) $(u8 "$1" 25)"
}

# rgba_hex FILE: the decoded pixels as RGBA bytes in hex, rows top to bottom.
rgba_hex() { convert "$1" -depth 8 rgba:- | xxd -p | tr -d '\n'; }

# Failures are collected so one run reports every problem.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$(( failures + 1 )); }
expect_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }
finish() {
  if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "all checks passed"
}
