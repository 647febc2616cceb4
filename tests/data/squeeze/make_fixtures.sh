#!/bin/sh
# Makes the small animations of this folder with real encoders (see README.md).
set -e
S=48x32
ff() { ffmpeg -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=$S:rate=10:duration=1 ff-default.gif
ff -f lavfi -t 0.8 -i mandelbrot=size=$S:rate=10 \
   -vf "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" ff-diff-rect.gif
ff -f lavfi -t 1 -i life=size=$S:rate=10:mold=10:seed=7 -gifflags -offsetting-transdiff ff-naive.gif
ff -f lavfi -i testsrc2=size=$S:rate=10:duration=1 \
   -vf "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" ff-per-frame.gif
# A screen recording: a cursor that moves, rests for several frames, moves again.
ff -f lavfi -i "color=c=white:size=$S:rate=10:duration=2" \
   -vf "drawbox=x='if(lt(t,0.5),t*40,if(lt(t,1.5),20,20+(t-1.5)*40))':y=10:w=6:h=6:c=black:t=fill" held.gif
ff -f lavfi -i "color=c=navy:size=$S:rate=10:duration=1" \
   -vf "drawtext=text='%{frame_num}':fontcolor=yellow:fontsize=20:x=4:y=4" drawtext.gif
# ImageMagick's plain and optimised output of the same frames.
ff -f lavfi -i testsrc=size=$S:rate=5:duration=1 frame%d.png
/usr/bin/convert -delay 20 -loop 0 frame*.png im-plain.gif
/usr/bin/convert -delay 20 -loop 0 frame*.png -layers Optimize im-layers.gif
/usr/bin/python3 -c "
from PIL import Image
import glob
frames = [Image.open(f) for f in sorted(glob.glob('frame*.png'))]
frames[0].save('pillow.gif', save_all=True, append_images=frames[1:], duration=200, loop=0)
"
rm frame*.png
