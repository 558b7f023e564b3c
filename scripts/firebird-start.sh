#!/usr/bin/env bash
# Starts the local Firebird server on loopback (where no service manager runs it)
# and waits until it answers. Idempotent. Prints no password.
set -euo pipefail
FB_CONF=/etc/firebird/3.0/firebird.conf
PWFILE=/etc/firebird/3.0/SYSDBA.password

# Loopback only.
if ! grep -qE '^RemoteBindAddress *= *(localhost|127\.0\.0\.1)' "$FB_CONF"; then
  sed -i '/^RemoteBindAddress/d' "$FB_CONF"
  echo 'RemoteBindAddress = 127.0.0.1' >> "$FB_CONF"
fi

# Credentials for local tools, from the package's own password file.
# shellcheck disable=SC1090
. "$PWFILE"
export ISC_USER ISC_PASSWORD

# The client library takes the credentials from ISC_USER / ISC_PASSWORD: the
# password never appears on a command line, where ps would show it.
fb_answers() {
  timeout --foreground -k 5 10 fbsvcmgr 127.0.0.1:service_mgr -info_server_version >/dev/null 2>&1
}

if ! fb_answers; then
  if ! pgrep -x firebird >/dev/null 2>&1; then
    if command -v systemctl >/dev/null 2>&1 && systemctl is-system-running >/dev/null 2>&1; then
      systemctl start firebird3.0 || true
    fi
  fi
  if ! pgrep -x firebird >/dev/null 2>&1; then
    mkdir -p /run/firebird3.0 /var/run/firebird/3.0 2>/dev/null || true
    chown firebird:firebird /run/firebird3.0 /var/run/firebird/3.0 2>/dev/null || true
    if command -v runuser >/dev/null 2>&1; then
      runuser -u firebird -- /usr/sbin/fbguard -daemon -forever
    else
      su -s /bin/sh firebird -c '/usr/sbin/fbguard -daemon -forever'
    fi
  fi
  for _ in $(seq 1 60); do
    fb_answers && break
    sleep 0.5
  done
fi
if ! fb_answers; then
  echo "firebird-start: the Firebird server does not answer on 127.0.0.1:3050" >&2
  exit 1
fi
echo "firebird-start: Firebird answers on 127.0.0.1:3050"
