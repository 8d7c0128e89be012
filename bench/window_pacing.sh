#!/bin/bash
# Frame pacing, processor time and peak memory of the real window under Xvfb,
# with the full demo's line at other video sizes: a benchmark, not a test.
#
#   bench/window_pacing.sh VARNOK DEMOCONTENT DEMO WORKDIR [ROW...]
#
# VARNOK is the program, DEMOCONTENT the data generator (it re-encodes the
# line's video; there is no ffmpeg command-line tool to rely on), DEMO the
# full demo (left as it is: each row gets a copy under WORKDIR, its files
# linked, its video and settings its own). Rows: native (800 x 450 in its
# window), h264-720, h264-1080, mjpeg-720, mjpeg-1080 (that video shown in
# the 800 x 450 video area of the cab view), fullscreen (the native video in
# a window filling the 1920 x 1080 screen), fullscreen-1080 (the 1920 x 1080
# H.264 video so). Each row drives RapidExp1 with
# the automatic driver for SECONDS (default 60) and prints the frame
# intervals after the first WARMUP seconds (default 20): median, p99, share
# over 20 ms; the processor time of the whole drive in % of a core; the peak
# resident memory; and the load average it ran at.
set -euo pipefail
V=$(realpath "$1"); GEN=$(realpath "$2"); DEMO=$(realpath "$3"); WORK=$4; shift 4
ROWS=("${@:-native h264-720 h264-1080 fullscreen}")
SECONDS_RUN=${SECONDS_RUN:-60}
WARMUP=${WARMUP:-20}
# The 1080p video needs the first minutes of the line only: the drive stops
# on its last picture long after the measured minute.
FRAMES=${FRAMES:-6000}
mkdir -p "$WORK"
WORK=$(realpath "$WORK")

make_row_data() {  # name size codec
  local dir=$WORK/data-$1
  [ -e "$dir/.done" ] && { echo "$dir"; return; }
  rm -rf "$dir"; mkdir -p "$dir/movie"
  for f in "$DEMO"/*; do
    case $(basename "$f") in movie) ;; *) ln -s "$f" "$dir/";; esac
  done
  for f in "$DEMO"/movie/*; do ln -s "$f" "$dir/movie/"; done
  if [ -n "$2" ]; then
    rm "$dir/movie/koto_line.avi"
    "$GEN" --reencode "$DEMO/movie/koto_line.avi" "$dir/movie/koto_line.avi" "$2" "$3" "$FRAMES" >&2
  fi
  touch "$dir/.done"
  echo "$dir"
}

summarise() {  # stats-file time-file
  python3 - "$1" "$2" "$WARMUP" <<'PY'
import sys, re
stats, timing, warm = sys.argv[1], sys.argv[2], float(sys.argv[3])
rows = [l.split(',') for l in open(stats) if l[0].isdigit()]
t, iv = 0.0, []
for r in rows[1:]:
    t += float(r[1]) / 1000
    if t >= warm: iv.append(float(r[1]))
iv.sort()
pick = lambda s: iv[min(len(iv) - 1, int(s * (len(iv) - 1) + 0.5))]
cpu = re.search(r'processor ([0-9.]+) %', open(stats).read())
rss = re.search(r'Maximum resident set size \(kbytes\): (\d+)', open(timing).read())
compose = sorted(float(r[4]) for r in rows); decode = sorted(float(r[3]) + float(r[6]) for r in rows)
print(f"frames {len(iv)}  median {pick(.5):.2f} ms  p99 {pick(.99):.2f} ms  "
      f"over 20 ms {100 * sum(x > 20 for x in iv) / len(iv):.2f} %  "
      f"CPU {cpu.group(1) if cpu else '?'} % of a core  "
      f"peak {int(rss.group(1)) / 1024:.1f} MiB  "
      f"compose median {compose[len(compose) // 2]:.2f} ms  decode median {decode[len(decode) // 2]:.2f} ms")
PY
}

for row in ${ROWS[@]}; do
  case $row in
    native|fullscreen) data=$(make_row_data native "" "") ;;
    fullscreen-1080) data=$(make_row_data h264-1080 1920x1080 h264) ;;
    h264-720) data=$(make_row_data h264-720 1280x720 h264) ;;
    h264-1080) data=$(make_row_data h264-1080 1920x1080 h264) ;;
    mjpeg-720) data=$(make_row_data mjpeg-720 1280x720 mjpeg) ;;
    mjpeg-1080) data=$(make_row_data mjpeg-1080 1920x1080 mjpeg) ;;
    *) echo "unknown row $row" >&2; exit 2 ;;
  esac
  home=$WORK/home-$row; rm -rf "$home"; mkdir -p "$home/varnok"
  full=0; case $row in fullscreen*) full=1 ;; esac
  # The window's full-screen state is kept in the per-user store.
  printf '{"%s":{"FullScreen":%d,"WindowScale":100}}\n' '\\Software\\Tessaron\\varnok' \
    $full > "$home/varnok/store.json"
  load=$(cut -d' ' -f1 /proc/loadavg)
  XDG_CONFIG_HOME=$home xvfb-run -a -s "-screen 0 1920x1080x24" \
    /usr/bin/time -v -o "$WORK/time-$row.txt" "$V" --data "$data" --route line_RapidExp1.dat \
    --train train_1000.dat --autodrive --seconds "$SECONDS_RUN" \
    --frame-stats "$WORK/frames-$row.csv" >/dev/null 2>"$WORK/stderr-$row.txt" || true
  echo "$row (load average $load): $(summarise "$WORK/frames-$row.csv" "$WORK/time-$row.txt")"
done
