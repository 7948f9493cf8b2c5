#!/bin/sh
# Writes the small images that tst_imageformats decodes: one picture in each format that the
# image-format plugins read, made with ImageMagick and libicns from the same PNG, and broken
# copies of them.
# usage: imageformat_samples.sh CONVERT PNG2ICNS OUT_DIR
set -eu
convert=$1 png2icns=$2 out=$3
rm -rf "$out" && mkdir -p "$out" && cd "$out"

# 5 by 3 pixels of different colours: an odd width, so that a wrong line length shows.
pixel() { echo "$(($1 * 60)) $((255 - $2 * 120)) $((($1 + $2) * 40))"; }
{
    echo "P3 5 3 255"
    for y in 0 1 2; do
        for x in 0 1 2 3 4; do
            pixel $x $y
        done
    done
} >reference.ppm
"$convert" reference.ppm -define png:color-type=2 reference.png
"$convert" reference.png -threshold 50% -monochrome mono.png
# "-alpha set" makes the added channel opaque; "-alpha on" leaves whatever memory held,
# which varies with the number of ImageMagick's threads.
"$convert" reference.png -scale 16x16! -alpha set -define png:color-type=6 icon16.png
"$convert" reference.png -scale 32x32! -alpha set -define png:color-type=6 icon32.png

# Qt reads uncompressed TGA 2.0, written here: ImageMagick leaves out the footer and writes
# its rows top first under a header that says bottom first. The footer has no extension or
# developer area, and the signature.
tga_footer='\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0'
# tga ORIGIN ROWS...: 5 by 3, 24 bits, origin top left (32) or bottom left (0).
tga() {
    origin=$1
    shift
    # shellcheck disable=SC2059
    printf "\0\0\2\0\0\0\0\0\0\0\0\0\5\0\3\0\30\\$(printf %o "$origin")"
    for y in "$@"; do
        for x in 0 1 2 3 4; do
            pixel $x "$y" | while read -r red green blue; do
                # shellcheck disable=SC2059
                printf "\\$(printf %o "$blue")\\$(printf %o "$green")\\$(printf %o "$red")"
            done
        done
    done
    # shellcheck disable=SC2059
    printf "$tga_footer"
}
# RLE is PackBits in a TIFF.
for compression in None LZW Zip RLE; do
    "$convert" reference.png -compress "$compression" "sample-$compression.tiff"
done
"$convert" mono.png -compress Group4 mono-group4.tiff
for depth in 16 32; do
    "$convert" reference.png -define quantum:format=floating-point -depth $depth "float$depth.tiff"
done
tga 32 0 1 2 >sample.tga
tga 0 2 1 0 >sample-bottom-up.tga
"$convert" mono.png sample.wbmp
"$convert" reference.png -define webp:lossless=true sample.webp
"$convert" reference.png sample.mng
"$png2icns" sample.icns icon16.png icon32.png >/dev/null

# Each cut in the middle of its data.
for sample in sample.tga sample-LZW.tiff sample.wbmp sample.webp sample.mng sample.icns; do
    size=$(wc -c <"$sample")
    head -c $((size / 2)) "$sample" >"truncated-$sample"
done
# Headers that claim 65535 by 65535 pixels, 16 GiB as 32-bit colour, with no data behind.
# shellcheck disable=SC2059
printf "\0\0\2\0\0\0\0\0\0\0\0\0\377\377\377\377\40\0$tga_footer" >huge.tga
printf '\0\0\203\377\177\203\377\177' >huge.wbmp
