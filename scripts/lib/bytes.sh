# shellcheck shell=bash
# Sourced, not run. Single bytes of a file read and written with od and dd,
# which every Debian system has, for the tests that damage a copy of a
# program on purpose.
#
#   qm_byte_at FILE OFFSET          the byte there, as a decimal number
#   qm_set_byte FILE OFFSET VALUE   the byte there made VALUE (0 to 255), in place

qm_byte_at() {
  od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' \n'
}

qm_set_byte() {
  # shellcheck disable=SC2059  # the format is the byte's octal escape
  printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
