# Shared by the optgen test scripts (sourced).  After optgen ran with its
# status in $status, its standard error in $tmp/NAME.err and its output
# folder $tmp/NAME:
#   refused NAME TEXT...   optgen must have failed, named every TEXT on
#                          standard error and written nothing.
refused() {
  name=$1
  shift
  if [ "$status" -eq 0 ]; then
    echo "FAIL: $name: optgen accepted the table"
    failed=1
  fi
  for t in "$@"; do
    if ! grep -qF -- "$t" "$tmp/$name.err"; then
      echo "FAIL: $name: message lacks '$t':"
      cat "$tmp/$name.err"
      failed=1
    fi
  done
  if [ -e "$tmp/$name/options.cc" ]; then
    echo "FAIL: $name: output written despite the fault"
    failed=1
  fi
}
