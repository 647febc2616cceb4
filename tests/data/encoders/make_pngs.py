# Draws the PNG sources of the fixture frames.
from PIL import Image, ImageCms, ImageDraw

sky = Image.new("RGB", (24, 16), (120, 180, 235))
draw = ImageDraw.Draw(sky)
draw.rectangle((0, 11, 23, 15), fill=(70, 150, 60))
draw.ellipse((2, 2, 7, 7), fill=(250, 220, 60))
sky.save("sky.png")

ball = Image.new("RGBA", (24, 16), (0, 0, 0, 0))
draw = ImageDraw.Draw(ball)
draw.ellipse((6, 2, 17, 13), fill=(220, 40, 40, 255))
draw.ellipse((9, 4, 11, 6), fill=(255, 200, 200, 255))
ball.save("ball.png")
srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
ball.save("ball-profile.png", icc_profile=srgb)
