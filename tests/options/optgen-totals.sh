#!/bin/sh
# The totals of the suite's own option table are checks: the data as it
# stands passes; a row changed so that a total breaks makes optgen fail,
# naming the total and both numbers, and write nothing.
#   optgen-totals.sh OPTGEN DATA_DIR SCRATCH_DIR
optgen=$1
data=$2
tmp=$3
failed=0
rm -rf "$tmp" && mkdir -p "$tmp" || exit 1
tab=$(printf '\t')

gen() {  # gen NAME OPTIONS_FILE [VARS_FILE] -> status in $status
  mkdir -p "$tmp/$1"
  "$optgen" "$2" "${3:-$data/vars.tbl}" "$data/enums.tbl" "$data/cpp.tbl" "$data/implied.tbl" "$data/levels.tbl" \
    "$tmp/$1" >"$tmp/$1.out" 2>"$tmp/$1.err"
  status=$?
}

. "$(dirname "$0")/optgen-check.sh"

expect_total() {  # expect_total NAME OPTIONS_FILE VARS_FILE MESSAGE...
  name=$1
  gen "$name" "$2" "$3"
  shift 3
  refused "$name" "$@"
}

# --- the data as it stands
gen good "$data/options.tbl"
if [ "$status" -ne 0 ] || [ -s "$tmp/good.err" ]; then
  echo "FAIL: the option data breaks a total or another check:"
  cat "$tmp/good.err"
  failed=1
fi
# The build runs it on this data: success prints nothing.
if [ -s "$tmp/good.out" ]; then
  echo "FAIL: optgen printed something on success:"
  cat "$tmp/good.out"
  failed=1
fi

# --- a row that may take an empty argument again (bits are the 13th cell)
awk -F "$tab" -v OFS="$tab" '$1 == "-imultilib" { $13 = "missing_ok" } { print }' "$data/options.tbl" >"$tmp/empty.tbl"
if cmp -s "$data/options.tbl" "$tmp/empty.tbl"; then
  echo "FAIL: the -imultilib row was not changed"
  failed=1
fi
expect_total empty "$tmp/empty.tbl" "" 'total cl_missing_ok: expected 31, found 32'

# --- a driver row's argument form: three totals at once
sed "s/^\(-Xlinker${tab}${tab}Driver${tab}\)separate/\1none/" "$data/options.tbl" >"$tmp/form.tbl"
expect_total form "$tmp/form.tbl" "" 'total CLF_SEPARATE: expected 82, found 81'

# --- a member no row uses: the member total
{ cat "$data/vars.tbl"; printf 'x_spare_member\tint\t\t\n'; } >"$tmp/vars.tbl"
expect_total member "$data/options.tbl" "$tmp/vars.tbl" 'total members: expected 955, found 956'

exit $failed
