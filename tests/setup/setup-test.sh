#!/bin/sh
# The set-up script's decision, with the package query, the user id, sudo
# and apt-get replaced by stubs: a PATH of nothing but the stubs, so no
# program of the host is asked or run.  One row per case:
#   name | stubs | uid | missing | half | apt status | status | log | line
# missing: packages the query does not know; half: ones it knows as left
# half-installed by an interrupted run.  log: the stubbed calls in order,
# separated by ';' ("-": none).  line: a whole line the script must print
# ("-": it prints nothing at all).
#   setup-test.sh SETUP SCRATCH_DIR
setup=$1
tmp=$2
failed=0
rm -rf "$tmp" && mkdir -p "$tmp/stubs" || exit 1

stub() {  # stub NAME BODY
  printf '#!/bin/sh\n%s\n' "$2" >"$tmp/stubs/$1"
  chmod +x "$tmp/stubs/$1"
}
stub dpkg-query 'for p; do :; done
case " $STUB_MISSING " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2; exit 1 ;; esac
case " $STUB_HALF " in *" $p "*) printf "install ok half-installed"; exit 0 ;; esac
printf "install ok installed"'
stub id '[ "$1" = -u ] && echo "$STUB_UID"'
stub sudo 'echo "sudo $*" >>"$STUB_LOG"
exec "$@"'
stub apt-get 'echo "apt-get $*" >>"$STUB_LOG"
exit "${STUB_APT_STATUS:-0}"'

install="apt-get install -y --no-install-recommends"
while IFS='|' read -r name stubs uid missing half apt want log line; do
  [ -n "$name" ] || continue
  bin=$tmp/$name/bin
  mkdir -p "$bin"
  for s in $stubs; do
    cp "$tmp/stubs/$s" "$bin/$s"
  done
  : >"$tmp/$name/log"
  PATH=$bin STUB_UID=$uid STUB_MISSING=$missing STUB_HALF=$half STUB_APT_STATUS=$apt \
    STUB_LOG=$tmp/$name/log /bin/sh "$setup" >"$tmp/$name/out" 2>&1
  status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL: $name: status $status, expected $want"
    failed=1
  fi
  got=$(tr '\n' ';' <"$tmp/$name/log")
  got=${got%;}
  [ "$log" = - ] && log=""
  if [ "$got" != "$log" ]; then
    echo "FAIL: $name: calls '$got', expected '$log'"
    failed=1
  fi
  if [ "$line" = - ]; then
    if [ -s "$tmp/$name/out" ]; then
      echo "FAIL: $name: printed something:"
      cat "$tmp/$name/out"
      failed=1
    fi
  elif ! grep -qxF -- "$line" "$tmp/$name/out"; then
    echo "FAIL: $name: no line '$line' in:"
    cat "$tmp/$name/out"
    failed=1
  fi
done <<TABLE
all-present|dpkg-query id apt-get|1000||||0|-|-
all-present-sudo|dpkg-query id sudo apt-get|1000||||0|-|-
all-present-root|dpkg-query id apt-get|0||||0|-|-
one-missing|dpkg-query id apt-get|1000|lld-14|||1|-|setup: missing packages: lld-14
half-installed|dpkg-query id apt-get|1000||unicode-data||1|-|setup: missing packages: unicode-data
two-missing|dpkg-query id apt-get|1000|cmake patch|||1|-|setup: neither root nor sudo: install them as root with: apt-get install cmake patch
root|dpkg-query id apt-get|0|cmake patch|||0|apt-get update;$install cmake patch|setup: installing cmake patch
sudo|dpkg-query id sudo apt-get|1000|lld-14|||0|sudo apt-get update;apt-get update;sudo $install lld-14;$install lld-14|setup: installing lld-14
apt-fails|dpkg-query id apt-get|0|lld-14||100|100|apt-get update|setup: installing lld-14
no-dpkg|id apt-get|0||||1|-|setup: no dpkg-query: this script sets up Debian machines only
TABLE
exit $failed
