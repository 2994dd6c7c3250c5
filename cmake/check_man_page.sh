#!/bin/sh
# check_man_page.sh PAGE SECTION...: the page shows no warning of man or groff at 80
# columns (every warning on) and holds each SECTION; what is wrong is printed.
page=$1
shift
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
status=0
if [ -n "$warnings" ]; then
  printf '%s: warnings at 80 columns:\n%s\n' "$page" "$warnings"
  status=1
fi
for section in "$@"; do
  if ! grep -Eq "^\.SH \"?$section\"?\$" "$page"; then
    echo "$page: no section $section"
    status=1
  fi
done
exit $status
