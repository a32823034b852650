#!/usr/bin/env bash
# Starts a single-node Slurm for this machine in a folder of its own: a
# munge daemon with its own key and socket, slurmctld and slurmd with a
# configuration that names only localhost-side paths. Nothing under /etc is
# used or changed; every command that should talk to this Slurm needs
# SLURM_CONF=<folder>/slurm.conf.
#
# Usage: slurm-local.sh start FOLDER [MAX-ARRAY-SIZE]   (prints the reason
#                         and exits 77 when Slurm cannot start here)
#        slurm-local.sh stop FOLDER
# MAX-ARRAY-SIZE is the cluster's MaxArraySize (default 10001): a small one
# lets a test see sweeps split into several job arrays.
set -uo pipefail
action=${1:?start or stop}
dir=${2:?folder}
max_array_size=${3:-10001}

skip() { echo "Slurm cannot start here: $*" >&2; exit 77; }

stop() {
  for name in slurmd slurmctld munged; do
    [ -s "$dir/$name.pid" ] || continue
    pid=$(cat "$dir/$name.pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$dir/$name.pid"
  done
}

if [ "$action" = stop ]; then stop; exit 0; fi

for program in munged slurmctld slurmd sbatch sinfo; do
  command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin command -v "$program" >/dev/null ||
    skip "$program is not installed (Debian packages slurm-wlm and munge)"
done
export PATH=$PATH:/usr/sbin
[ "$(id -u)" -eq 0 ] || skip "the daemons of a private Slurm need root"

mkdir -p "$dir"/{state,spool,munge}
dir=$(cd "$dir" && pwd)
host=$(hostname -s)
cpus=$(nproc)
# Ports of this instance, away from Slurm's defaults (6817/6818) so that a
# Slurm of the machine itself is not disturbed.
port=$((20000 + $$ % 20000))

dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge/munge.key"
munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/socket" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/seed" ||
  skip "munged does not start ($(tail -1 "$dir/munge/munged.log" 2>/dev/null))"

cat >"$dir/slurm.conf" <<CONF
ClusterName=oskatest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SchedulerType=sched/backfill
MaxArraySize=$max_array_size
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$dir/slurm.conf

slurmctld -c -f "$SLURM_CONF" || { stop; skip "slurmctld does not start ($(tail -1 "$dir/slurmctld.log" 2>/dev/null))"; }
slurmd -f "$SLURM_CONF" || { stop; skip "slurmd does not start ($(tail -1 "$dir/slurmd.log" 2>/dev/null))"; }
for _ in $(seq 100); do
  if sinfo -h -o '%T' 2>/dev/null | grep -qx idle; then
    echo "Slurm is up: SLURM_CONF=$SLURM_CONF"
    exit 0
  fi
  sleep 0.2
done
state=$(sinfo -h -o '%T %E' 2>&1 | head -1)
stop
skip "the node does not become idle (${state:-no answer}; logs in $dir)"
