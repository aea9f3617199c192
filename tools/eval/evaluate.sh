#!/usr/bin/env bash
# Evaluates the recognizer on the real face sets (../shared/data, or the build's
# LORVEX_SHARED_DATA_DIR): installs what is missing, builds BUILD_DIR (default
# build/), writes the ORL and Yale splits and the known-people video into
# BUILD_DIR/eval, runs lorvex-eval on every split and lorvex on the video, and
# prints one table; the stranger rules, the lbp-hog route and its answers
# beside OpenCV's recognizers; then the side-by-side bench against OpenCV's
# Fisherface recognizer. Usage: evaluate.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
jobs=$(nproc)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
cd "$build"
rm -rf eval
# Their progress lines are kept out of the table, and shown when they fail.
for tool in make_face_splits make_known_video; do
  ./$tool > "$tool.log" || { cat "$tool.log"; exit 1; }
done
./make_known_video --yale >> make_known_video.log || { cat make_known_video.log; exit 1; }

# One lorvex-eval per split folder, in parallel: each run is single-threaded.
evaluate_splits() {
  printf '%s\0' "$@" | xargs -0 -P "$jobs" -n 1 bash -c \
    './lorvex-eval --json "$1/train.txt" "$1/test.txt" > "$1/report.json"' _
}
evaluate_splits eval/orl eval/orl-strangers eval/yale-6-5 eval/yale-loo/*/ eval/yale-loio/*/

./lorvex_known_video > eval/video/lorvex-output.txt
./score_known_video eval/video/truth.txt eval/video/lorvex-output.txt eval/video/test3.MOV > eval/video/score.txt
python3 "$root/tools/eval/summarize_reports.py" eval eval/video/score.txt

# Stranger rules and lightings beside LBPH and Fisherface (evaluate_rejection):
# every split, ORL with each tenth of the people held out as strangers in turn,
# and Yale leave-one-condition-out with each third of the people held out.
if [ -x evaluate_rejection ]; then
  mkdir -p eval/rejection
  {
    echo "orl-strangers eval/orl-strangers/train.txt eval/orl-strangers/test.txt"
    # No strangers: lighting and accuracy only, without the auto calibration.
    for dir in eval/orl eval/yale-6-5 eval/yale-loo/*/ eval/yale-loio/*/; do
      name=$(echo "${dir#eval/}" | tr / - | sed 's/-$//')
      echo "$name $dir/train.txt $dir/test.txt --no-auto"
    done
    for g in 1 2 3 4; do
      echo "orl-rotation-$g eval/orl/train.txt eval/orl/test.txt --strangers $(seq -s, -f 's%g' $((g * 10 - 9)) $((g * 10)))"
    done
    for dir in eval/yale-loo/*/; do
      for g in 1 2 3; do
        people=$(seq -s, -f 'subject%02g' $((g * 5 - 4)) $((g * 5)))
        echo "yale-loo-people-$(basename "$dir")-$g $dir/train.txt $dir/test.txt --strangers $people"
      done
    done
  } | xargs -P "$jobs" -L 1 bash -c 'name=$0; ./evaluate_rejection "$@" > "eval/rejection/$name.json"'
  ./evaluate_rejection --video eval/video/trainingSet_5subjects_5samples.txt eval/video/test3.MOV eval/rejection/video
  for run in eval/rejection/video.*.txt; do
    ./score_known_video eval/video/truth.txt "$run" eval/video/test3.MOV > "${run%.txt}.score"
  done
  for lighting in none clahe tan-triggs; do
    ./evaluate_rejection --plot "eval/rejection/orl-strangers.$lighting.png" "ORL 30 known + 10 strangers, $lighting" \
      "$lighting" eval/rejection/orl-strangers.json
    ./evaluate_rejection --plot "eval/rejection/yale-loo-people.$lighting.png" \
      "Yale by condition, 5 of 15 strangers, $lighting" "$lighting" eval/rejection/yale-loo-people-*.json
  done
  echo
  python3 "$root/tools/eval/summarize_reports.py" --rejection eval/rejection
fi

# The lbp-hog route beside the designed vote and OpenCV's LBPH and Fisherface
# (which --peers needs, as evaluate_rejection does), without and with
# --augment-light; then its nearest person mean against the pairwise vote on
# its own projection. A split of folds is summed over them.
if [ -x evaluate_rejection ]; then
  route_splits=(eval/orl eval/orl-strangers eval/yale-loo/*/ eval/yale-light eval/yale-strangers/*/)
  route_table=(orl=eval/orl/TAG.json orl-strangers=eval/orl-strangers/TAG.json "yale-loo=eval/yale-loo/*/TAG.json"
               yale-light=eval/yale-light/TAG.json "yale-strangers=eval/yale-strangers/*/TAG.json")
  for tag in lbp-hog lbp-hog-relit; do
    extra=(); [ "$tag" = lbp-hog-relit ] && extra=(--augment-light)
    printf '%s\0' "${route_splits[@]}" | xargs -0 -P "$jobs" -I{} bash -c \
      'dir=$1 tag=$2; shift 2; ./lorvex-eval --json --features lbp-hog --peers --reject auto "$@" "$dir/train.txt" "$dir/test.txt" > "$dir/$tag.json"' \
      _ {} "$tag" "${extra[@]}"
    echo
    echo "lorvex-eval --features lbp-hog --peers --reject auto${extra[*]:+ ${extra[*]}}:"
    python3 "$root/tools/eval/summarize_routes.py" "${route_table[@]//TAG/$tag}"
  done
  for tag in answers answers-relit; do
    extra=(); [ "$tag" = answers-relit ] && extra=(--augment-light)
    printf '%s\0' "${route_splits[@]}" | xargs -0 -P "$jobs" -I{} bash -c \
      'dir=$1 tag=$2; shift 2; ./descriptor_answers "$dir/train.txt" "$dir/test.txt" "$@" > "$dir/$tag.json"' _ {} "$tag" "${extra[@]}"
    echo
    echo "descriptor_answers${extra[*]:+ ${extra[*]}}:"
    python3 "$root/tools/eval/summarize_routes.py" --answers "${route_table[@]//TAG/$tag}"
  done
fi

if [ -x bench_fisherface_vs_opencv ]; then
  echo
  ./bench_fisherface_vs_opencv --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>&1
fi
