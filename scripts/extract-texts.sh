#!/usr/bin/env bash
# Extracts the translators' template (.pot) of every user-visible text from
# the text model's table: each entry is a context and an English text.
# Usage: scripts/extract-texts.sh OUTPUT.pot
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTPUT.pot" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
xgettext --language=C++ --from-code=UTF-8 --no-location \
  --keyword --keyword=TAVRELO_TEXT:2c,3 --keyword=TAVRELO_FORMAT_TEXT:2c,3 \
  --keyword=TAVRELO_PRODUCT_FORMAT_TEXT:2c,3 \
  --output="$1" Api/TextModel/Include/TextModelTexts.def
