#!/bin/bash
# How the ffmpeg-written samples beside this script were made (ffmpeg 5.1 of
# Debian 12, ImageMagick for the two images). The tests read the files as
# they are; ffmpeg is not needed to run them.
set -e
cd "$(dirname "$0")"
convert -size 40x30 gradient:red-blue front.jpg
convert -size 20x20 xc:green back.png
for v in 3 4; do
  ffmpeg -v error -y -f lavfi -t 0.1 -i anullsrc=r=22050:cl=mono -i front.jpg -i back.png \
    -map 0 -map 1 -map 2 -c:a libmp3lame -b:a 32k -c:v copy -id3v2_version $v \
    -metadata title="ffmpeg $v" \
    -metadata:s:v:0 title="Front" -metadata:s:v:0 comment="Cover (front)" \
    -metadata:s:v:1 title="Back side" -metadata:s:v:1 comment="Cover (back)" \
    -disposition:v attached_pic -shortest ffmpeg-id3v2$v.mp3
done
