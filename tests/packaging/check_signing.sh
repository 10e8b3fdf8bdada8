#!/usr/bin/env bash
# check_signing.sh RELEASE: signs every .dll and .exe of each zip in RELEASE
# as scripts/package.sh --sign does, with a throwaway certificate, and has
# osslsigncode verify each against it (no timestamp: no network).
set -euo pipefail
release=$(cd "$1" && pwd)
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/release-images.sh
source "$source_tree/scripts/release-images.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "signing: $*"; exit 1; }

(umask 077 && head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/password")
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=VornManage test signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
  -passout "file:$work/password" -out "$work/cert.pfx"
for zip in "$release"/vornmanage-*-win??.zip; do
  tree="$work/$(basename "$zip" .zip)"
  mkdir "$tree" && (cd "$tree" && cmake -E tar xf "$zip")
  image="$tree/$(basename "$zip" .zip)/VornManage.dll"
  ! osslsigncode verify -CAfile "$work/cert.pem" -in "$image" >/dev/null 2>&1 ||
    fail "$(basename "$zip")'s library verifies before it is signed"
  sign_images "$tree" "$work/cert.pfx" "$work/password"
  count=0
  while IFS= read -r image; do
    osslsigncode verify -CAfile "$work/cert.pem" -in "$image" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log"; fail "${image#"$tree"/} does not verify"; }
    count=$((count + 1))
  done < <(find "$tree" -type f \( -name '*.dll' -o -name '*.exe' \))
  [ "$count" -ge 4 ] || fail "only $count images in $(basename "$zip")"
  echo "signing: $count images of $(basename "$zip") signed and verified"
done
