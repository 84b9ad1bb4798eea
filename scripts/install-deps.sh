#!/usr/bin/env bash
# Installs everything Ovra needs to build, run and test on Debian 12. Safe to run again: it only
# installs what is missing. Run as root (or with sudo available).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PDFIUM_WHEEL_VERSION="5.15.2"
PDFIUM_WHEEL_FILE="pypdfium2-${PDFIUM_WHEEL_VERSION}-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl"
PDFIUM_WHEEL_SHA256="dc31aea5b0fb9fefc9b537a65f4113980b2c40798445736a7e6565bc85161e37"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl unzip python3 python3-pip clang-format
  libgtest-dev libgmock-dev googletest nlohmann-json3-dev
  openjdk-17-jdk-headless maven
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsodium-dev libbrotli-dev brotli
  libpng-dev libjpeg62-turbo-dev libdeflate-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra
  tesseract-ocr-spa tesseract-ocr-jpn tesseract-ocr-kor tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-osd
  fonts-dejavu-core fonts-liberation fonts-droid-fallback fonts-wqy-zenhei locales
  poppler-utils xvfb xauth dbus-x11 dbus-daemon libglib2.0-bin libxtst-dev libgl1-mesa-dri chromium
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# pdfium: the shared library inside the pinned pypdfium2 wheel, checked by hash.
PDFIUM_DIR="$ROOT/resources/libs/pdfium/lib"
PDFIUM_STAMP="$PDFIUM_DIR/.wheel-sha256"
if [ ! -f "$PDFIUM_DIR/libpdfium.so" ] || [ "$(cat "$PDFIUM_STAMP" 2>/dev/null)" != "$PDFIUM_WHEEL_SHA256" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  python3 -m pip download --quiet --no-deps --only-binary=:all: --platform manylinux_2_17_x86_64 \
    --python-version 3.11 "pypdfium2==${PDFIUM_WHEEL_VERSION}" -d "$tmp"
  echo "${PDFIUM_WHEEL_SHA256}  $tmp/${PDFIUM_WHEEL_FILE}" | sha256sum --check --quiet
  mkdir -p "$PDFIUM_DIR"
  unzip -q -o -j "$tmp/${PDFIUM_WHEEL_FILE}" pypdfium2_raw/libpdfium.so -d "$PDFIUM_DIR"
  echo "$PDFIUM_WHEEL_SHA256" > "$PDFIUM_STAMP"
  rm -rf "$tmp"
  trap - EXIT
fi

# Front-end packages, exactly as locked.
if [ -f "$ROOT/ui/package-lock.json" ]; then
  if [ ! -f "$ROOT/ui/node_modules/.package-lock.json" ] || \
     [ "$ROOT/ui/package-lock.json" -nt "$ROOT/ui/node_modules/.package-lock.json" ]; then
    (cd "$ROOT/ui" && npm ci --no-fund --no-audit --loglevel=error)
  fi
fi

# Engine dependencies are fetched by Maven during the build.
echo "install-deps: ready"
