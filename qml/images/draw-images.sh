#!/usr/bin/env bash
# Draws the scene's own images and icons with ImageMagick. Run from this
# folder; the files it writes are committed beside it.
#
# Every icon is drawn on a 64 x 64 grid and scaled to its size. Icons on the
# dark navigation bar are white on transparent; icons on the light screens
# are dark grey, or the accent orange where the scene uses that colour.
set -euo pipefail
cd "$(dirname "$0")"

DARK='#333333'
WHITE='#ffffff'
ACCENT='#e46c0a'
TEAL='#0b7a75'

# paint <file> <size> <fill> <stroke> <stroke width> <draw primitives on the
# 64 grid...>
paint() {
  local out=$1 size=$2 fill=$3 stroke=$4 width=$5
  shift 5
  local args=()
  for primitive in "$@"; do
    args+=(-draw "$primitive")
  done
  mkdir -p "$(dirname "$out")"
  convert -size 64x64 xc:none -fill "$fill" -stroke "$stroke" -strokewidth "$width" "${args[@]}" \
    -resize "${size}x${size}" -strip "PNG32:$out"
}

# icon <file> <size> <colour> <primitives...>: filled shapes.
icon() {
  local out=$1 size=$2 colour=$3
  shift 3
  paint "$out" "$size" "$colour" "$colour" 0 "$@"
}

# outline <file> <size> <colour> <stroke width> <primitives...>: lines.
outline() {
  local out=$1 size=$2 colour=$3 width=$4
  shift 4
  paint "$out" "$size" none "$colour" "$width" "$@"
}

# Shapes used by several icons.
SCREEN='roundrectangle 6,10 58,44 4,4'
STAND='rectangle 28,44 36,52'
FOOT='roundrectangle 18,52 46,56 2,2'
ARROW_UP='polygon 32,16 44,30 36,30 36,40 28,40 28,30 20,30'
PERSON_HEAD='circle 32,18 32,8'
PERSON_BODY='roundrectangle 16,30 48,58 12,12'
GEAR_TEETH='rectangle 28,4 36,60 rectangle 4,28 60,36 polygon 12,17 17,12 52,47 47,52 polygon 47,12 52,17 17,52 12,47'

# The navigation bar, in two resolutions: nav <name> <suffix> <colour>
# <primitives...>. The "_active" variants are drawn in a light tint.
nav() {
  local name=$1 suffix=$2 colour=$3
  shift 3
  icon "images/${name}_dpi0${suffix}.png" 32 "$colour" "$@"
  icon "images/${name}_dpi4${suffix}.png" 64 "$colour" "$@"
}
ACTIVE='#dfecef'

nav IconNavSharing "" "$WHITE" "$ARROW_UP" 'rectangle 12,44 52,52'
nav IconNavSharing _active "$ACTIVE" "$ARROW_UP" 'rectangle 12,44 52,52'
# The publish icon on the light control screen: dark, unlike the bar's.
nav IconNavSharingDark "" "$DARK" "$ARROW_UP" 'rectangle 12,44 52,52'
nav IconNavDisplay "" "$WHITE" "$SCREEN" "$STAND" "$FOOT"
nav IconNavDisplay _active "$ACTIVE" "$SCREEN" "$STAND" "$FOOT"
nav IconNavAlert "" "$WHITE" 'polygon 32,6 60,56 4,56'
nav IconNavRemote "" "$WHITE" 'ellipse 32,32 28,16 0,360'
nav IconNavRemote _active "$ACTIVE" 'ellipse 32,32 28,16 0,360'
nav IconNavSettings "" "$WHITE" "$GEAR_TEETH" 'circle 32,32 32,14'
outline images/searchIcon_dpi0.png 32 "$DARK" 6 'circle 26,26 26,8' 'line 39,39 58,58'
outline images/searchIcon_dpi4.png 64 "$DARK" 6 'circle 26,26 26,8' 'line 39,39 58,58'

# Header, navigation menu and connecting screen.
outline images/disconnectIcon.png 48 "$ACCENT" 8 'line 14,14 50,50' 'line 50,14 14,50'
outline images/disconnectIconHover.png 48 "$DARK" 8 'line 14,14 50,50' 'line 50,14 14,50'
outline images/closeIcon.png 48 "$DARK" 8 'line 14,14 50,50' 'line 50,14 14,50'
icon images/recent-displays.png 48 "$DARK" 'circle 32,32 32,4' 'fill none stroke #ffffff stroke-width 5 line 32,14 32,34 line 32,34 46,42'
icon images/displays-around-you.png 48 "$DARK" "$SCREEN" "$STAND" "$FOOT"
icon images/client-lock.png 48 "$DARK" 'roundrectangle 12,28 52,60 4,4' \
  'fill none stroke #333333 stroke-width 7 arc 18,6 46,46 180,360 line 18,26 18,30 line 46,26 46,30'
icon images/crowd.png 48 "$DARK" 'circle 20,22 20,14' 'roundrectangle 6,34 34,60 10,10' 'circle 44,22 44,14' \
  'roundrectangle 30,34 58,60 10,10'
icon images/client-connections.png 48 "$DARK" 'circle 20,22 20,14' 'roundrectangle 6,34 34,60 10,10' \
  'circle 44,22 44,14' 'roundrectangle 30,34 58,60 10,10'

# The product's logo with its name beside it, in white, for the expanded
# navigation bar and the first-run screen (both dark behind it).
NAME_FONT=/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf
convert -size 256x64 xc:none -fill "$TEAL" -draw 'roundrectangle 4,8 60,44 4,4' \
  -draw 'rectangle 28,44 36,52' -draw 'roundrectangle 18,52 46,56 2,2' \
  -fill "$WHITE" -draw 'polygon 32,14 42,26 35,26 35,36 29,36 29,26 22,26' \
  -font "$NAME_FONT" -pointsize 34 -gravity west -annotate +74-2 'Vantorra' \
  -strip PNG32:images/vantorraLogoName.png
# The logo alone, for the collapsed navigation bar.
convert images/vantorraLogoName.png -crop 64x64+0+0 +repage -resize 32x32 -strip PNG32:images/vantorra-logo_dpi0.png
convert images/vantorraLogoName.png -crop 64x64+0+0 +repage -strip PNG32:images/vantorra-logo_dpi4.png
cp images/vantorraLogoName.png images/vantorraLogoName2.png

# Share menu and share screen icons.
icon images/IconShareDesktop.png 48 "$DARK" "$SCREEN" "$STAND" "$FOOT"
icon images/IconShareWindow.png 48 "$DARK" 'rectangle 8,10 56,54' 'fill #ffffff rectangle 12,20 52,50'
icon images/Iconsharefile.png 48 "$DARK" 'polygon 14,4 40,4 52,16 52,60 14,60' 'fill #ffffff polygon 40,4 52,16 40,16'
icon images/IconShareCamera.png 48 "$DARK" 'roundrectangle 4,18 60,54 6,6' 'rectangle 22,10 42,18' \
  'fill #ffffff circle 32,36 32,26'
icon images/IconShareVideo.png 48 "$DARK" 'roundrectangle 4,14 44,50 6,6' 'polygon 44,32 60,18 60,46'
icon images/IconAddMedia.png 48 "$DARK" 'rectangle 28,8 36,56' 'rectangle 8,28 56,36'
icon images/IconStreamMedia.png 48 "$DARK" 'polygon 16,8 56,32 16,56'
icon images/IconEditPencil.png 48 "$DARK" 'polygon 44,6 58,20 22,56 8,56 8,42'
icon images/IconOkCheck.png 48 "$DARK" 'polygon 6,34 14,26 26,38 50,12 58,20 26,54'
icon images/okIcon.png 48 "$DARK" 'polygon 6,34 14,26 26,38 50,12 58,20 26,54'
icon images/mediaIcon.png 48 "$DARK" 'rectangle 6,10 58,54' 'fill #ffffff polygon 12,48 26,28 36,40 44,32 52,48'
icon images/cameraIcon.png 48 "$DARK" 'roundrectangle 4,18 60,54 6,6' 'rectangle 22,10 42,18' \
  'fill #ffffff circle 32,36 32,26'
icon images/stackIcon.png 48 "$DARK" 'rectangle 18,6 58,38' 'rectangle 12,14 52,46' 'rectangle 6,22 46,54'
icon images/stackIconEdit.png 48 "$DARK" 'rectangle 12,14 52,46' 'rectangle 6,22 46,54' \
  'polygon 50,30 58,38 38,58 30,58 30,50'
icon images/explodeIcon.png 48 "$DARK" 'rectangle 4,4 26,26' 'rectangle 38,4 60,26' 'rectangle 4,38 26,60' \
  'rectangle 38,38 60,60'
icon images/share-icon.png 48 "$DARK" "$ARROW_UP" 'rectangle 12,44 52,52'
icon images/sessionSettingsIcon.png 48 "$DARK" "$GEAR_TEETH" 'circle 32,32 32,14'
icon images/gearIcon_m.png 48 "$DARK" "$GEAR_TEETH" 'circle 32,32 32,14'
icon images/backIcon.png 48 "$DARK" 'polygon 6,32 30,8 30,24 58,24 58,40 30,40 30,56'
icon images/remote-view-icon.png 48 "$DARK" 'ellipse 32,32 28,16 0,360' 'fill #ffffff circle 32,32 32,22'
icon images/hand.png 48 "$DARK" 'roundrectangle 18,28 50,60 8,8' 'rectangle 22,8 28,34' 'rectangle 30,4 36,34' \
  'rectangle 38,8 44,34'
icon images/AirplayButton.png 48 "$DARK" 'rectangle 6,8 58,42' 'fill #ffffff rectangle 12,14 52,36' \
  'fill #333333 polygon 32,34 48,58 16,58'
icon images/AirplayDisplaySelect.png 48 "$DARK" "$SCREEN" "$STAND" "$FOOT"
icon images/AirplayMirroringToggle.png 48 "$DARK" 'roundrectangle 4,20 60,44 12,12' 'fill #ffffff circle 46,32 46,24'

# Media items, stacks and video controls.
icon images/presentIcon.png 48 "$DARK" 'polygon 6,6 26,6 6,26' 'polygon 58,6 58,26 38,6' 'polygon 6,58 6,38 26,58' \
  'polygon 58,58 38,58 58,38'
icon images/flipIcon.png 48 "$DARK" 'polygon 32,6 52,26 38,26 38,58 26,58 26,26 12,26'
icon images/deleteIcon.png 48 "$DARK" 'rectangle 12,10 52,16' 'rectangle 26,4 38,10' 'polygon 16,20 48,20 44,60 20,60'
icon images/stack-indicator.png 32 "$DARK" 'rectangle 18,6 58,38' 'rectangle 12,14 52,46' 'rectangle 6,22 46,54'
icon images/stack-indicator-on.png 32 "$ACCENT" 'rectangle 18,6 58,38' 'rectangle 12,14 52,46' 'rectangle 6,22 46,54'
icon images/file.png 32 "$DARK" 'polygon 14,4 40,4 52,16 52,60 14,60' 'fill #ffffff polygon 40,4 52,16 40,16'
icon images/folder.png 32 "$DARK" 'polygon 4,12 24,12 30,18 60,18 60,56 4,56'
icon images/help-icon.png 32 "$DARK" 'circle 32,32 32,4' 'fill #ffffff rectangle 29,44 35,50 rectangle 29,30 35,40' \
  'fill none stroke #ffffff stroke-width 6 arc 20,12 44,36 180,90'
icon images/meeple.png 48 "$DARK" "$PERSON_HEAD" "$PERSON_BODY"
icon images/meeple-moderator.png 48 "$ACCENT" "$PERSON_HEAD" "$PERSON_BODY"
icon images/meeple_large.png 128 "$DARK" "$PERSON_HEAD" "$PERSON_BODY"
icon images/meeple-me-indicator.png 32 "$ACCENT" 'polygon 8,40 56,40 48,24 16,24' 'rectangle 20,8 44,26'
icon images/Video/videoBadge.png 32 "$DARK" 'roundrectangle 4,14 44,50 6,6' 'polygon 44,32 60,18 60,46'
icon images/Video/play.png 32 "$DARK" 'polygon 16,8 56,32 16,56'
icon images/Video/pause.png 32 "$DARK" 'rectangle 14,8 26,56' 'rectangle 38,8 50,56'
icon images/Video/volume_on.png 32 "$DARK" 'polygon 6,24 20,24 36,8 36,56 20,40 6,40' \
  'fill none stroke #333333 stroke-width 5 arc 30,18 58,46 -60,60'
icon images/Video/volume_mute.png 32 "$DARK" 'polygon 6,24 20,24 36,8 36,56 20,40 6,40' \
  'fill none stroke #333333 stroke-width 5 line 42,24 58,40 line 58,24 42,40'
icon images/Video/loop-on.png 32 "$DARK" 'fill none stroke #333333 stroke-width 6 arc 8,12 56,52 200,520' \
  'polygon 50,4 60,18 44,20'
icon images/Video/loop-off.png 32 '#999999' 'fill none stroke #999999 stroke-width 6 arc 8,12 56,52 200,520' \
  'polygon 50,4 60,18 44,20'

# Menus and the headphone warning: the check of a chosen row, the arrow of
# a row with sub-rows, the volume key.
icon images/menuCheck.png 32 "$DARK" 'polygon 6,34 14,26 26,38 50,12 58,20 26,54'
icon images/smallTriangleLeft.png 32 "$DARK" 'polygon 16,32 48,10 48,54'
icon images/IconVolume.png 48 "$DARK" 'polygon 6,24 20,24 36,8 36,56 20,40 6,40' \
  'fill none stroke #333333 stroke-width 5 arc 30,18 58,46 -60,60'

# Backgrounds: a dotted tile and a soft landscape gradient.
convert -size 16x16 xc:none -fill '#0a354918' -draw 'circle 8,8 8,6.5' -strip PNG32:images/qml_bg_dots.png
convert -size 640x360 gradient:'#dfecef'-'#3b5d6d' -strip PNG32:images/mobileSplashLandscape.png
