# shellcheck shell=bash
# Sourced, not run. Signs a built Windows program with Authenticode, as its
# publisher does so that Windows names who made it; the one place that says
# how (scripts/build-patch.sh and the tests sign through it).
#
#   qm_sign_program CERT KEY PROGRAM OUT
#       OUT: PROGRAM signed with the certificate CERT and its private key KEY
#       (PEM or DER files, as osslsigncode takes them), the digest SHA-256
#
# The program must have been sealed first (qm-seal does that at the link):
# the seal leaves out what signing writes, and the signature covers the seal.

qm_sign_program() {  # cert key program out
  rm -f "$4"
  osslsigncode sign -certs "$1" -key "$2" -h sha256 -n "Quillmoor Patch" -in "$3" -out "$4" >/dev/null
}
