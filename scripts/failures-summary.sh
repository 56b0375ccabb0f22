#!/usr/bin/env bash
# Prints, for a saved ctest output, each test that failed (first attempts
# included) with the lines of its output that say why, a few each.
#   bash scripts/failures-summary.sh build/release/ctest-output.log
set -euo pipefail
log="$1"
[ -f "$log" ] || exit 0
awk -v log_name="$log" '
  # A test result line of ctest: "12/345 Test #67: Name ....***Failed  1.2 sec".
  / Test +#[0-9]+: / && /\*\*\*(Failed|Timeout|Exception)|Not Run/ {
    if (!header) { print "== failed in " log_name; header = 1 }
    print $0
    reasons = 0; in_test = 1; next
  }
  / Test +#[0-9]+: |^ +Start +[0-9]+: / { in_test = 0; next }
  in_test && reasons < 8 && /Failure|Expected|Actual|Value of|Which is|ERROR|Sanitizer|SUMMARY|runtime error|Timeout|timed out|what\(\)/ {
    print "    " substr($0, 1, 300); ++reasons
  }
  END { if (!header) print "== no test failed in " log_name }
' "$log"
