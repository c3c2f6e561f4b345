#!/usr/bin/env bash
# Fails when a translation in translations/ is behind the sources: a text without a finished
# translation, a translation whose text the sources no longer have, or a .ts that lupdate would
# write otherwise. Usage: translations_complete.sh LUPDATE SOURCE_DIR
set -euo pipefail
lupdate=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
shopt -s nullglob
files=("$src"/translations/*.ts)
if [ ${#files[@]} -eq 0 ]; then
  echo "no translations in $src/translations" >&2
  exit 1
fi
for ts in "${files[@]}"; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  # The same run that made the file: the program's layers, their headers for the class names,
  # no line numbers (they would change with every edit).
  (cd "$src" && "$lupdate" -silent -I . app dialogs ui -extensions cpp,h,ui -locations none \
    -ts "$copy")
  # Each message's source text and translation type, one line per message.
  left=$(python3 - "$copy" <<'PY'
import sys, xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter('context'):
    name = context.findtext('name')
    for m in context.iter('message'):
        t = m.find('translation')
        kind = t.get('type', '') if t is not None else 'missing'
        if kind or not (t.text or '').strip():
            print(f"{kind or 'empty'}: {name}: {m.findtext('source')!r}")
PY
)
  if [ -n "$left" ]; then
    echo "$(basename "$ts"): messages not translated or no longer in the sources:" >&2
    echo "$left" >&2
    status=1
  elif ! diff -u "$ts" "$copy" >&2; then
    echo "$(basename "$ts"): not as lupdate writes it; run lupdate as above" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "translations complete: ${#files[@]} file(s)"
exit $status
