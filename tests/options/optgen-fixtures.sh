#!/bin/sh
# Runs optgen on small fixture tables: the valid fixture must come out
# sorted with the right computed fields, and each broken variant must make
# optgen fail and name the row at fault.
#   optgen-fixtures.sh OPTGEN FIXTURE_DIR SCRATCH_DIR
optgen=$1
fix=$2
tmp=$3
totals=--totals=11,0,11,0,0,0
failed=0
rm -rf "$tmp" && mkdir -p "$tmp" || exit 1

tab=$(printf '\t')
# A row of the option table from its text, languages, flags, argument
# form, alias, partner and bits (the other cells empty).
row() {
  printf '%s\t%s\t%s\t%s\t%s\t\t\t%s\t\t\t\t\t%s\t\t\t\t\t\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7"
}

run() {  # run NAME OPTIONS_FILE [TOTALS] -> status in $status, stderr in $tmp/NAME.err
  mkdir -p "$tmp/$1"
  "$optgen" ${3:-$totals} "$2" "$fix/vars.tbl" "$fix/enums.tbl" "${4:-$fix/cpp.tbl}" "$tmp/$1" >"$tmp/$1.out" 2>"$tmp/$1.err"
  status=$?
}

expect_ok_line() {  # the generated source holds this exact text
  if ! grep -qF -- "$1" "$tmp/good/options.cc" "$tmp/good/options.h" "$tmp/good/options-cpp.h"; then
    echo "FAIL: generated files lack: $1"
    failed=1
  fi
}

. "$(dirname "$0")/optgen-check.sh"

expect_fail() {  # expect_fail NAME OPTIONS_FILE TEXT... : non-zero exit, stderr names each TEXT
  name=$1
  file=$2
  shift 2
  run "$name" "$file" "$TOTALS" "$CPP"
  refused "$name" "$@"
}

# --- the valid fixture
run good "$fix/options.tbl"
if [ "$status" -ne 0 ]; then
  echo "FAIL: valid fixture refused:"
  cat "$tmp/good.err"
  exit 1
fi
# Byte order: "-W" rows before "-f" rows before "-m" rows; back chains to
# the nearest joined prefix; negative partners: self for negatable -W/-f/-m
# rows, -1 for rows rejecting negation or outside those letters, the
# partner in a ring, and the ring from a row pointing into it.
expect_ok_line '/* 0 */ {"-Wy", nullptr, nullptr, nullptr, nullptr, nullptr, 2, N_OPTS, 2, 0, 0x200000,'
expect_ok_line '/* 1 */ {"-Wz", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, N_OPTS, 2, -1,'
expect_ok_line '/* 2 */ {"-fa", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, N_OPTS, 2, 2,'
expect_ok_line '/* 3 */ {"-fa=", "Set a.", nullptr, nullptr, nullptr, nullptr, N_OPTS, N_OPTS, 3, -1, 0x600000,'
expect_ok_line '/* 4 */ {"-fa=b", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, 3, 4, 4,'
expect_ok_line '/* 5 */ {"-fa=b-", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, 3, 5, 5,'
expect_ok_line '/* 6 */ {"-fa=b-c", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, 5, 6, 6,'
expect_ok_line '/* 7 */ {"-m1", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, N_OPTS, 2, 8,'
expect_ok_line '/* 8 */ {"-m2", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, N_OPTS, 2, 7, 0x200010,'
expect_ok_line '/* 9 */ {"-m3=", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, N_OPTS, 3, 7,'
expect_ok_line '/* 10 */ {"-x", nullptr, nullptr, nullptr, nullptr, nullptr, N_OPTS, N_OPTS, 1, -1,'
expect_ok_line 'offsetof(xol_options, x_flag_a)'
expect_ok_line 'OPT_fa_b_c = 6,'
expect_ok_line 'N_OPTS = 11,'
expect_ok_line 'OPT_SPECIAL_input_file = 16'
expect_ok_line '{"aa", 0, 0},'
expect_ok_line '.x_flag_a = (int)1,'
expect_ok_line 'case OPT_fa:'
if grep -q 'OPT_Wy ' "$tmp/good/options.h"; then
  echo "FAIL: an alias row got a code name"
  failed=1
fi
if ! grep -q 'aa.*zz' "$tmp/good/options.cc" && ! awk '/"aa"/{a=NR} /"zz"/{z=NR} END{exit !(a<z)}' "$tmp/good/options.cc"; then
  echo "FAIL: enumeration values not sorted"
  failed=1
fi
if [ -s "$tmp/good.out" ] || [ -s "$tmp/good.err" ]; then
  echo "FAIL: optgen printed something on success:"
  cat "$tmp/good.out" "$tmp/good.err"
  failed=1
fi

base=$fix/options.tbl
TOTALS=
CPP=

# --- each fault
{ cat "$base"; row -fa '' Common none '' '' ''; } >"$tmp/dup.tbl"
TOTALS=--totals=12,0,12,0,0,0 expect_fail duplicate "$tmp/dup.tbl" '"-fa"' 'duplicate option text'

TOTALS=--totals=12,0,12,0,0,0 expect_fail total "$base" 'expected 12 rows, found 11'
TOTALS=--totals=11,1,10,0,0,0 expect_fail groups "$base" 'expected 1 driver rows, found 0' 'expected 10 common-only rows, found 11'

{ cat "$base"; row -Wx '' Common none -Wy '' ''; } >"$tmp/alias.tbl"
TOTALS=--totals=12,0,12,0,0,0 expect_fail alias-of-alias "$tmp/alias.tbl" '"-Wx"' 'is itself an alias'

sed "s/^-m2${tab}C${tab}Common${tab}none${tab}${tab}${tab}${tab}-m1/-m2${tab}C${tab}Common${tab}none${tab}${tab}${tab}${tab}-x/" "$base" >"$tmp/ring.tbl"
expect_fail open-ring "$tmp/ring.tbl" '"-m1"' 'does not close'

sed "s/into_ring//" "$base" >"$tmp/tail.tbl"
expect_fail ring-tail "$tmp/tail.tbl" '"-m3="' 'does not close'

{ cat "$base"; row -fa=b-c- '' Common joined '' '' ''; row -fa=b-c-d '' Common none '' '' ''; } >"$tmp/chain.tbl"
TOTALS=--totals=13,0,13,0,0,0 expect_fail back-chain "$tmp/chain.tbl" '"-fa=b-c-d"' 'back_chain walk of 3 steps'

{ cat "$base"; row -fa-b '' Common none '' '' ''; } >"$tmp/name.tbl"
TOTALS=--totals=12,0,12,0,0,0 expect_fail same-name "$tmp/name.tbl" 'OPT_fa_b' '"-fa-b"' '"-fa=b"'

sed "s/x_flag_a${tab}BOOLEAN/x_nosuch${tab}BOOLEAN/" "$base" >"$tmp/member.tbl"
expect_fail no-member "$tmp/member.tbl" '"-fa"' 'x_nosuch is no member'

sed "s/${tab}e1${tab}/${tab}e2${tab}/" "$base" >"$tmp/enum.tbl"
expect_fail no-enum "$tmp/enum.tbl" '"-fa="' 'enumeration e2 is not defined'

printf 'option\tmember\tcpp_member\tbool\n-fnosuch\tx_flag_a\tm\tno\n' >"$tmp/cpp.tbl"
CPP=$tmp/cpp.tbl expect_fail cpp-row "$base" '"-fnosuch"' 'option is no row'
printf 'option\tmember\tcpp_member\tbool\n-fa\tx_other\tm\tno\n' >"$tmp/cpp2.tbl"
CPP=$tmp/cpp2.tbl expect_fail cpp-member "$base" '"-fa"' 'x_other is no member'

{ cat "$base"; row -fb '' Common none -nosuch '' ''; } >"$tmp/target.tbl"
TOTALS=--totals=12,0,12,0,0,0 expect_fail alias-target "$tmp/target.tbl" '"-fb"' 'alias target "-nosuch" is no row'

exit $failed
