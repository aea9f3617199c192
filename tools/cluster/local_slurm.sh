#!/usr/bin/env bash
# A single-node Slurm cluster on this machine, for the tests: munged, slurmctld
# and slurmd with their sockets, state, logs and pid files all inside DIR, so
# that nothing of the machine's own Slurm or munge is touched.
#   local_slurm.sh start DIR   writes DIR/slurm.conf, starts the three daemons and
#                              waits until the node is idle; prints SLURM_CONF=...
#   local_slurm.sh stop DIR    stops them by their pids
# Needs root (the daemons run as the user who starts them) and Debian's
# slurm-wlm and munge.
set -euo pipefail
action=${1:?start or stop}
dir=$(mkdir -p "${2:?DIR}" && cd "$2" && pwd)

pids() { for f in slurmd.pid slurmctld.pid munge/munged.pid; do [ -f "$dir/$f" ] && cat "$dir/$f"; done; }

# The daemons remove their pid files as they end, so the pids are read first.
stop() {
  local pid running
  running=$(pids)
  for pid in $running; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    local alive=0
    for pid in $running; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && return 0
    sleep 0.1
  done
  for pid in $running; do kill -9 "$pid" 2>/dev/null || true; done
}

# A free TCP port on the loopback, from a range the test owns for this run.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

start() {
  for tool in munged slurmctld slurmd sbatch; do
    command -v "$tool" >/dev/null || { echo "Error: $tool not found; install slurm-wlm and munge" >&2; exit 1; }
  done
  rm -rf "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 700 "$dir/munge"
  head -c 1024 /dev/urandom > "$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
  munged --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/seed" -f
  local host cpus
  host=$(hostname)
  cpus=$(nproc)
  cat > "$dir/slurm.conf" <<CONF
ClusterName=lorvex-local
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$dir/slurm.conf"
  slurmctld -i
  slurmd
  for _ in $(seq 100); do
    if sinfo -h -o %T 2>/dev/null | grep -q idle; then
      echo "SLURM_CONF=$dir/slurm.conf"
      return 0
    fi
    sleep 0.2
  done
  echo "Error: the local Slurm node did not come up; see $dir/log" >&2
  stop
  exit 1
}

case $action in
  start) start ;;
  stop) stop ;;
  *) echo "Usage: local_slurm.sh start|stop DIR" >&2; exit 2 ;;
esac
