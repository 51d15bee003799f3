# Sourced by the upload benchmarks: starts the upload relay stand-in on 127.0.0.1 with its files
# in "$work" (relay/, control.json, log), held open through descriptor 3, and sets $port.
mkfifo "$work/in"
python3 "$here/../tests/upload_relay.py" --folder "$work/relay" --control "$work/control.json" \
  --log "$work/log" < "$work/in" > "$work/ready" &
exec 3> "$work/in"
while ! grep -q port "$work/ready" 2>/dev/null; do sleep 0.05; done
port=$(sed 's/[^0-9]//g' "$work/ready")
