# Appends the seal of a program: its size and SHA-256, so that the program can
# tell it is whole before it installs anything (a download cut short loses
# the seal with its end; a changed byte no longer matches it). Run after each
# link, on the freshly linked file:
#
#   cmake -DPROGRAM=<file> -P seal-program.cmake
#
# The seal is the last 87 bytes: CR LF "QMSEAL1 " SIZE(10 digits) " " SHA256 CR LF.
# Stripping or otherwise rewriting a sealed program breaks its seal.
file(SIZE "${PROGRAM}" size)
file(SHA256 "${PROGRAM}" digest)
string(LENGTH "${size}" digits)
set(padded "${size}")
while(digits LESS 10)
  set(padded "0${padded}")
  math(EXPR digits "${digits} + 1")
endwhile()
file(APPEND "${PROGRAM}" "\r\nQMSEAL1 ${padded} ${digest}\r\n")
