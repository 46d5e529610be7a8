#!/usr/bin/env bash
# A player's home with the game installed through four launchers, and the
# things that look like installations but are not, for the discovery tests.
# No Wine runs: each prefix is a small system.reg (and user.reg) in the form
# Wine saves them, a dosdevices/c: link and the game directory.
#
#   make_home.sh DIR TREE
#
# DIR/home is the home directory; DIR/disk2 a second disk with a Steam
# library. The prefixes that hold the game, newest use first:
#   Steam app 1001   DIR/disk2/SteamLibrary/steamapps/compatdata/1001/pfx
#   Lutris           DIR/home/Games/quillmoor            (64-bit view)
#   Bottles          DIR/home/.local/share/bottles/bottles/Quillmoor  (user.reg)
#   Heroic (Proton)  DIR/home/Games/Heroic/Prefixes/Quillmoor/pfx
# Decoys: ~/.wine without the game's key, a compatdata entry without
# system.reg, a listed library that does not exist.
set -eu
dir=$1 tree=$2
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
# shellcheck source=../../scripts/lib/wine-env.sh
. "$scripts/lib/wine-env.sh"
home=$dir/home
rm -rf "$dir"
mkdir -p "$home"

# prefix PATH VIEW [WHEN]: a 64-bit prefix whose registry holds the game's
# entry in VIEW (game: the 32-bit view, game64, game-user, or none), with
# the game installed, last used at WHEN.
prefix() {
  local p=$1 view=$2 when=${3:-2024-01-01 00:00}
  if [ "$view" = none ]; then
    (qm_make_prefix fake "$p" win64)
  else
    (qm_make_prefix fake "$p" win64 "$view")
    "$scripts/demo-game.sh" reset "$p" "$tree"
  fi
  local reg=$p/system.reg
  [ -f "$p/user.reg" ] && reg=$p/user.reg
  touch -d "$when" "$reg"
}

# Steam: the installation under ~/.local/share, ~/.steam/steam a link to
# it, and its library list naming a second disk twice over (once through a
# link) and a disk that is not mounted.
steam=$home/.local/share/Steam
mkdir -p "$steam/steamapps/compatdata" "$home/.steam" "$dir/disk2/SteamLibrary/steamapps/compatdata"
ln -s "$steam" "$home/.steam/steam"
ln -s "$dir/disk2" "$dir/disk2-link"
cat >"$steam/steamapps/libraryfolders.vdf" <<VDF
"libraryfolders"
{
	"0"
	{
		"path"		"$steam"
		"label"		""
		"contentid"		"7203917351427418034"
		"totalsize"		"0"
		"apps"
		{
			"1002"		"1024"
		}
	}
	"1"
	{
		"path"		"$dir/disk2/SteamLibrary"
		"label"		""
		"contentid"		"-2591043562818129815"
		"totalsize"		"1000202039296"
		"apps"
		{
			"1001"		"32918443"
		}
	}
	"2"
	{
		"path"		"$dir/disk2-link/SteamLibrary"
		"label"		""
		"apps"
		{
		}
	}
	"3"
	{
		"path"		"$dir/unmounted/SteamLibrary"
		"label"		"USB"
		"apps"
		{
		}
	}
}
VDF
compat=$dir/disk2/SteamLibrary/steamapps/compatdata/1001
prefix "$compat/pfx" game
touch -d '2024-01-04 00:00' "$compat/pfx.lock"
mkdir -p "$steam/steamapps/compatdata/1002/pfx/drive_c"
touch "$steam/steamapps/compatdata/1002/pfx.lock"

# Lutris: a game file naming its prefix, written as Lutris writes it.
mkdir -p "$home/.local/share/lutris/games"
cat >"$home/.local/share/lutris/games/quillmoor-1704067200.yml" <<YML
game:
  arch: win64
  exe: $home/Games/quillmoor/drive_c/Games/Quillmoor/QUILLM.EXE
  prefix: $home/Games/quillmoor
game_slug: quillmoor
name: Quillmoor
runner: wine
slug: quillmoor
system: {}
wine:
  version: lutris-7.2-2-x86_64
YML
prefix "$home/Games/quillmoor" game64 '2024-01-03 00:00'

# Bottles: a bottle in the bottles directory.
bottle=$home/.local/share/bottles/bottles/Quillmoor
mkdir -p "$bottle"
cat >"$bottle/bottle.yml" <<YML
Arch: win64
Creation_Date: '2024-01-01 00:00:00.000000'
Custom_Path: false
DLL_Overrides: {}
Environment: Gaming
Name: Quillmoor
Path: Quillmoor
Runner: soda-7.0-9
Versioning: false
YML
prefix "$bottle" game-user '2024-01-02 00:00'

# Heroic: a game run with Proton, whose Windows side is the prefix's pfx.
mkdir -p "$home/.config/heroic/GamesConfig"
cat >"$home/.config/heroic/GamesConfig/Quillmoor.json" <<JSON
{
  "Quillmoor": {
    "autoInstallDxvk": true,
    "winePrefix": "$home/Games/Heroic/Prefixes/Quillmoor",
    "wineVersion": {
      "bin": "$home/.steam/steam/steamapps/common/Proton 8.0/proton",
      "name": "Proton - Proton 8.0",
      "type": "proton"
    }
  },
  "version": "v0",
  "explicit": true
}
JSON
heroic=$home/Games/Heroic/Prefixes/Quillmoor
prefix "$heroic/pfx" game
touch -d '2024-01-01 00:00' "$heroic/pfx.lock"

# ~/.wine: a prefix, but the game is not in its registry.
prefix "$home/.wine" none '2024-02-01 00:00'
