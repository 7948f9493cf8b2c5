#!/bin/sh
# Writes the small images that tst_imageformats decodes: one picture in each format that the
# image-format plugins read, made with ImageMagick, libicns and OpenJPEG's tools from the
# same PNG, and broken copies of them.
# usage: imageformat_samples.sh CONVERT PNG2ICNS OPJ_COMPRESS OPJ_DECOMPRESS OUT_DIR
set -eu
convert=$1 png2icns=$2 opj_compress=$3 opj_decompress=$4 out=$5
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

# JPEG 2000, lossless: OpenJPEG reads binary PNM as it is (its PNG reader applies the
# file's gamma), and a picture this small has room for two resolutions.
"$convert" reference.png reference-binary.ppm
"$opj_compress" -i reference-binary.ppm -o sample.jp2 -n 2 >/dev/null
"$opj_compress" -i reference-binary.ppm -o sample.j2k -n 2 >/dev/null
no_chunks="-define png:exclude-chunk=gAMA,cHRM,sRGB,bKGD,date,tIME"
# shellcheck disable=SC2086
"$convert" -size 5x3 xc: -colorspace gray -fx '(i * 3 + j + 0.37) / 15.1' -depth 16 \
    $no_chunks grey16.png
"$convert" grey16.png grey16.pgm
"$opj_compress" -i grey16.pgm -o grey16.jp2 -n 2 >/dev/null
# shellcheck disable=SC2086
"$convert" reference.png -alpha set -channel A -fx '(i + 1) / 6' +channel \
    -define png:color-type=6 $no_chunks rgba.png
"$opj_compress" -i rgba.png -o rgba.jp2 -n 2 >/dev/null
# 4:2:0: a 6 by 4 luma plane and two 3 by 2 chroma planes, raw, which is lossy against any
# RGB picture: the reference is what OpenJPEG's own decoder makes of it.
{
    for i in $(seq 0 23); do
        # shellcheck disable=SC2059
        printf "\\$(printf %o $(((i * 37 + 11) % 256)))"
    done
    # shellcheck disable=SC2059
    printf '\132\200\310\074\226\036\310\200\050\252\144\334'
} >ycc420.raw
"$opj_compress" -i ycc420.raw -o ycc420.j2k -F 6,4,3,8,u@1x1:2x2:2x2 -n 2 >/dev/null
"$opj_decompress" -i ycc420.j2k -o ycc420-decoded.png >/dev/null
# A larger picture of noise, for the lossy encoder to have something to throw away.
"$convert" -size 64x64 -seed 7 plasma:fractal -depth 8 -define png:color-type=2 noise.png

# Each cut in the middle of its data.
for sample in sample.tga sample-LZW.tiff sample.wbmp sample.webp sample.mng sample.icns \
    sample.jp2; do
    size=$(wc -c <"$sample")
    head -c $((size / 2)) "$sample" >"truncated-$sample"
done
# Headers that claim 65535 by 65535 pixels, 16 GiB as 32-bit colour, with no data behind.
# shellcheck disable=SC2059
printf "\0\0\2\0\0\0\0\0\0\0\0\0\377\377\377\377\40\0$tga_footer" >huge.tga
printf '\0\0\203\377\177\203\377\177' >huge.wbmp
# A codestream whose header claims 60000 by 60000 pixels in one tile: Xsiz and Ysiz, then
# XTsiz and YTsiz of its SIZ marker.
cp sample.j2k huge.j2k
for offset in 8 12 24 28; do
    printf '\0\0\352\140' | dd of=huge.j2k bs=1 seek=$offset conv=notrunc status=none
done
# A JP2 signature, then bytes that make no box.
{
    head -c 12 sample.jp2
    LC_ALL=C awk 'BEGIN { srand(7); for (i = 0; i < 256; i++) printf "%c", int(rand() * 256) }'
} >random.jp2
