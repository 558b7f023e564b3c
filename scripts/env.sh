# Sourced by the scripts: where the local stand-ins are and how to reach them.
# The database password is read from the Firebird package's own file and never printed.
RT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export RT_ROOT
export RT_RUN_DIR=${RT_RUN_DIR:-$RT_ROOT/.run}
# A relative run folder lies in the source tree; the run's paths are absolute
# because the terminal starts in its artwork folder.
case "$RT_RUN_DIR" in /*) ;; *) RT_RUN_DIR=$(realpath -m "$RT_ROOT/$RT_RUN_DIR") ;; esac
export RT_FB_HOST=${RT_FB_HOST:-127.0.0.1}
export RT_FB_DATA_DIR=${RT_FB_DATA_DIR:-/var/lib/firebird/3.0/data}
export RT_CENTRAL_DB=${RT_CENTRAL_DB:-$RT_FB_DATA_DIR/roulette.fdb}
export RT_GAMEMASTER_HOST=${RT_GAMEMASTER_HOST:-127.0.0.1}
export RT_GAMEMASTER_PORT=${RT_GAMEMASTER_PORT:-6666}
if [ -r /etc/firebird/3.0/SYSDBA.password ]; then
  # shellcheck disable=SC1091
  . /etc/firebird/3.0/SYSDBA.password
  export ISC_USER ISC_PASSWORD
  export RT_FB_USER=${RT_FB_USER:-$ISC_USER}
  export RT_FB_PASS=${RT_FB_PASS:-$ISC_PASSWORD}
fi
