# shellcheck shell=bash
# Sourced, not run. Debian systems made with debootstrap, for the scripts
# that build in one or run the program in one (as root).
#
#   qm_debian_mirror
#       the Debian archive this machine's apt uses (its own release's entry
#       in /etc/apt/sources.list or sources.list.d), or QM_DEBIAN_MIRROR
#   qm_debian_root SUITE DIR TARBALL [PACKAGES]
#       a fresh minimal SUITE system in DIR, with PACKAGES (comma-separated)
#       and what they need; the packages are fetched once into TARBALL and
#       unpacked from there afterwards. The logs go beside TARBALL. Nothing
#       may be mounted in DIR.

qm_debian_mirror() {
  if [ -n "${QM_DEBIAN_MIRROR:-}" ]; then
    echo "$QM_DEBIAN_MIRROR"
    return
  fi
  local release f
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v s="$release" '$1 == "deb" && $3 == s && $2 ~ /^https?:/ { print $2; exit }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # deb822 stanzas: the URIs of the one whose suites hold the release itself.
      awk -v s="$release" '
        /^$/ { if (u != "" && ok) { print u; exit } u = ""; ok = 0 }
        $1 == "URIs:" { u = $2 }
        $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == s) ok = 1 }
        END { if (u != "" && ok) print u }' "$f"
    done
  } | grep -v security | head -n 1
}

qm_debian_root() {  # suite dir tarball [packages]
  local suite=$1 dir=$2 tarball=$3 packages=${4:-} mirror logs include=()
  logs=$(dirname "$tarball")
  [ "$(id -u)" -eq 0 ] || { echo "debian-root: needs root (debootstrap and chroot)" >&2; return 1; }
  command -v debootstrap >/dev/null || { echo "debian-root: needs debootstrap (apt-get install debootstrap)" >&2; return 1; }
  mirror=$(qm_debian_mirror)
  [ -n "$mirror" ] || { echo "debian-root: this machine's apt names no Debian archive; set QM_DEBIAN_MIRROR" >&2; return 1; }
  [ -n "$packages" ] && include=(--include="$packages")
  mkdir -p "$logs"
  if [ ! -f "$tarball" ]; then
    echo "== fetching the $suite system from $mirror"
    rm -rf "$tarball.fetch"
    debootstrap --variant=minbase "${include[@]}" --make-tarball="$tarball.part" "$suite" "$tarball.fetch" "$mirror" \
      >"$tarball.fetch.log" 2>&1 || { tail -n 20 "$tarball.fetch.log" >&2; return 1; }
    mv "$tarball.part" "$tarball"
    rm -rf "$tarball.fetch"
  fi
  if grep -q " $dir/" /proc/mounts; then
    echo "debian-root: something is mounted in $dir" >&2
    return 1
  fi
  rm -rf "$dir"
  echo "== installing the $suite system in $dir"
  debootstrap --variant=minbase --unpack-tarball="$tarball" "$suite" "$dir" "$mirror" \
    >"$tarball.install.log" 2>&1 || { tail -n 20 "$tarball.install.log" >&2; return 1; }
}
