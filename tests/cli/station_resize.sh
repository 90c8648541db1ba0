#!/usr/bin/env bash
# `pellar-cli station` in a real terminal (tmux) made narrower and then wider while its units run:
# what stays on the screen afterwards is one line per slot and the summary, no copies of the live
# lines left behind by a redraw. (tmux re-wraps lines when a window gets narrower and keeps the
# cursor's row, so rows of a drawing may be pushed into the scrollback, out of any program's
# reach: the screen is what is checked.) Usage: station_resize.sh PELLAR-CLI
set -euo pipefail
cli=$1
work=$(mktemp -d)
socket=pellar-resize-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c 101000 /dev/zero > "$work/app.bin"  # 100 packets: about 3.5 s a unit
printf '[Update_Info]\nfile_num=1\n[file1]\nfilename=app.bin\nDevicefilePath=app.bin\n' > "$work/list.txt"
{
  echo '{"devices": ['
  for n in 1 2 3 4 5; do
    [[ $n -gt 1 ]] && echo ','
    echo "{\"product\":\"Camera with a rather long product name\",\"vid\":\"0x1234\",\"pid\":\"0x5678\",\"path\":\"/dev/hidraw$n\",\"port\":\"1-2.$n\"}"
  done
  echo ']}'
} > "$work/devices.json"

# A store of its own: other tests' units at these ports would make the watch advise "check socket".
tmux -L "$socket" -f /dev/null new-session -d -s resize -x 80 -y 30 \
  "XDG_DATA_HOME=$work/data $cli --simulate $work/devices.json station $work/list.txt --match 1234:5678 --once --ports 1-2.1=A1,1-2.2=A2,1-2.3=A3,1-2.4=A4,1-2.5=A5,1-2.6=A6; echo \"exit \$?\" > $work/status; sleep 60"
sleep 1
tmux -L "$socket" resize-window -t resize -x 40
sleep 1
tmux -L "$socket" resize-window -t resize -x 120
sleep 0.5
tmux -L "$socket" resize-window -t resize -x 60
for _ in $(seq 100); do [[ -s $work/status ]] && break; sleep 0.1; done
[[ "$(cat "$work/status")" == "exit 0" ]] || { echo "FAIL: $(cat "$work/status")" >&2; exit 1; }
screen=$(tmux -L "$socket" capture-pane -p -t resize | sed '/^[[:space:]]*$/d')
echo "$screen"
lines=$(wc -l <<<"$screen")
[[ $lines -eq 7 ]] || { echo "FAIL: $lines lines on the screen, not 6 slots and the summary" >&2; exit 1; }
for name in A1 A2 A3 A4 A5 A6 passed; do
  [[ $(grep -c "^$name" <<<"$screen") -eq 1 ]] || { echo "FAIL: not one line for $name" >&2; exit 1; }
done
echo "PASS: one line per slot and the summary after two resizes"
