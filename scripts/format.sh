#!/usr/bin/env bash
# Formats every tracked C++ file (.cpp, .h) by the top .clang-format.
#
#   scripts/format.sh            rewrites the files that do not follow it
#   scripts/format.sh --check    changes nothing; names each file that does not
#                                follow it and fails (CI runs this)
#
# The style is checked with clang-format 14 (Debian 12's); other versions lay
# some constructs out differently, so the script refuses them. CLANG_FORMAT names
# another binary of that version.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
    --check) check=true ;;
    "") ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

tool=${CLANG_FORMAT:-}
if [[ -z $tool ]]; then
    tool=clang-format
    command -v clang-format-14 >/dev/null && tool=clang-format-14
fi
if ! version=$("$tool" --version 2>/dev/null); then
    echo "format: $tool not found (Debian package clang-format)" >&2
    exit 2
fi
if [[ ! $version =~ version\ 14\. ]]; then
    echo "format: needs clang-format 14, found: $version" >&2
    exit 2
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if ! $check; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$tool" -i --style=file
    exit 0
fi

# One clang-format a file, JOBS of them at once (default: every core); its output
# is compared byte for byte with the file.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
    xargs -0 -P "${JOBS:-$(nproc)}" -I{} sh -c '"$0" --style=file "$1" | cmp -s - "$1" || printf "%s\n" "$1"' "$tool" {} |
    sort)
if ((${#unformatted[@]})); then
    echo "format: ${#unformatted[@]} file(s) do not follow .clang-format (scripts/format.sh rewrites them):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
