# Sourced by the scripts that run a sequence of steps and say how long each took.
#
#   step_begin NAME     prints "==> NAME" and starts its clock
#   step_end            prints "==> NAME: 1 min 05 s" and adds the line to STEP_TIMES
#   step_format SECONDS "1 min 05 s"

STEP_TIMES=()

step_format() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

step_begin() {
  STEP_NAME=$1
  STEP_STARTED=$SECONDS
  echo "==> $STEP_NAME"
}

step_end() {
  local line
  line="$STEP_NAME: $(step_format $((SECONDS - STEP_STARTED)))"
  STEP_TIMES+=("$line")
  STEP_NAME=
  echo "==> $line"
}
