#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_signing.sh RELEASE: the zips of RELEASE (unsigned, the default) do
# not verify; scripts/package.sh --sign with a throwaway certificate signs
# every .dll and .exe of both zips, the password read from a file for one
# width and from VORN_SIGN_PASSWORD for the other, and osslsigncode verifies
# each against the certificate (no timestamp: no network).
set -euo pipefail
release=$(cd "$1" && pwd)
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "signing: $*"; exit 1; }

(umask 077 && head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/password")
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=VornManage test signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
  -passout "file:$work/password" -out "$work/cert.pfx"
verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

ls "$release"/vornmanage-*-win??.zip >/dev/null || fail "no zips in $release"
for zip in "$release"/vornmanage-*-win??.zip; do
  mkdir "$work/unsigned" && (cd "$work/unsigned" && cmake -E tar xf "$zip")
  ! verifies "$work/unsigned/$(basename "$zip" .zip)/VornManage.dll" ||
    fail "$(basename "$zip")'s library verifies though unsigned"
  rm -rf "$work/unsigned"
done

bash "$source_tree/scripts/package.sh" --sign "$work/cert.pfx" --sign-password-file "$work/password" \
  --out "$work/by-file" windows-x86 >/dev/null
VORN_SIGN_PASSWORD=$(cat "$work/password") bash "$source_tree/scripts/package.sh" \
  --sign "$work/cert.pfx" --out "$work/by-variable" windows-x64 >/dev/null
for zip in "$work"/by-file/*-win32.zip "$work"/by-variable/*-win64.zip; do
  tree="$work/$(basename "$zip" .zip)"
  mkdir "$tree" && (cd "$tree" && cmake -E tar xf "$zip")
  count=0
  while IFS= read -r image; do
    verifies "$image" || { cat "$work/verify.log"; fail "${image#"$tree"/} does not verify"; }
    count=$((count + 1))
  done < <(find "$tree" -type f \( -name '*.dll' -o -name '*.exe' \))
  [ "$count" -ge 4 ] || fail "only $count images in $(basename "$zip")"
  echo "signing: $count images of $(basename "$zip") signed and verified"
done
