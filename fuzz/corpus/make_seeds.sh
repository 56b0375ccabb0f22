#!/usr/bin/env bash
# Makes the seeds of the image, data-store and catalogue harnesses with the
# real tools. The first byte of an image seed picks the codec (bit 0: PNG)
# and the pixel format (the rest).
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 8x6 -seed 1 plasma: "$tmp/seed.jpg"
convert -size 8x6 -seed 1 plasma: PNG24:"$tmp/seed.png"
{ printf '\x06'; cat "$tmp/seed.jpg"; } > fuzz_image_peer/jpeg
{ printf '\x07'; cat "$tmp/seed.png"; } > fuzz_image_peer/png
# Progressive pictures that ask for a huge buffer or a thousand scans.
{ printf '\x04'; cat ../../tests/fixtures/jpeg/progressive-8192.jpg; } > fuzz_image_peer/progressive-8192
{ printf '\x04'; cat ../../tests/fixtures/jpeg/scans-1000.jpg; } > fuzz_image_peer/scans-1000
cp ../../tests/fixtures/datastore/export_profile.bin fuzz_datastore_import/profile
printf 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\nmsgid "Connect"\nmsgstr "Verbinden"\n\nmsgctxt "Client UI - "\nmsgid "Share"\nmsgstr "Teilen"\n' > "$tmp/seed.po"
msgfmt -o fuzz_mo_reader/catalogue "$tmp/seed.po"
