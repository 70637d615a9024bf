#!/bin/bash
# Every message that xgettext finds in sjisconv's sources (the template
# made by the build) has a translation, not a fuzzy one, in each PO file,
# and each PO file compiles with msgfmt's checks of format strings.
# Usage: catalogs.sh TEMPLATE PO_FOLDER
set -u
template=$1 folder=$2
status=0
for po in "$folder"/*.po; do
  msgfmt --check -o /dev/null "$po" || { echo "FAIL: msgfmt --check $po"; status=1; }
  msgcmp "$po" "$template" || { echo "FAIL: $po lacks translations of the messages above"; status=1; }
done
exit $status
