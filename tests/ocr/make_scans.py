"""Synthetic scans of known text for the text-layer tests.

Usage: make_scans.py FOLDER. Writes, at 300 dpi on an A5 page:
  page.tif   the page as 1-bit CCITT G4 TIFF
  page.jpg   the page as grey JPEG
  tilt.tif   the page turned 2 degrees about its centre, 1-bit G4
  photo.jpg  a colour picture without text
  words.tsv  each word in reading order: text, then its box in pixels (left, top, right,
             bottom): the ink from left to right, the line from the font's ascent to its descent
"""
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
W, H, DPI = 1748, 2480, 300
# Typographic ascent and descent of DejaVu Sans, in em.
ASCENT, DESCENT = 0.76, 0.24

HEADING = "Annual report of the harbour office"
TEXT = (
    "The harbour office received four hundred and twelve ships this year, more than in any "
    "year before. Most of them carried grain, timber and coal from the northern ports, and a "
    "few brought machines for the new factory beside the river. The old crane was replaced in "
    "spring, and the western pier was repaired after the storms of March. We thank the pilots, "
    "the customs officers and the dock workers for their patient work through a long and busy "
    "season. Next year the office will open a second warehouse and extend the evening hours."
)
SMALL = "Printed for the members of the board, second edition, seven copies."


def lay_out(draw, words_out, text, font, px, left, right, baseline, leading):
    space = font.getlength(" ")
    x = left
    for word in text.split():
        width = font.getlength(word)
        if x + width > right:
            x = left
            baseline += leading
        draw.text((x, baseline), word, font=font, fill=0, anchor="ls")
        ink = draw.textbbox((x, baseline), word, font=font, anchor="ls")
        words_out.append((word, ink[0], round(baseline - ASCENT * px), ink[2],
                          round(baseline + DESCENT * px)))
        x += width + space
    return baseline + leading


def main(folder):
    page = Image.new("L", (W, H), 255)
    draw = ImageDraw.Draw(page)
    words = []
    left, right = 200, W - 200
    y = lay_out(draw, words, HEADING, ImageFont.truetype(BOLD, 67), 67, left, right, 330, 110)
    y = lay_out(draw, words, TEXT, ImageFont.truetype(FONT, 50), 50, left, right, y + 60, 80)
    lay_out(draw, words, SMALL, ImageFont.truetype(FONT, 42), 42, left, right, y + 60, 70)

    page.save(folder + "/page.jpg", quality=90, dpi=(DPI, DPI))
    bitonal = page.point(lambda v: 0 if v < 128 else 255).convert("1")
    bitonal.save(folder + "/page.tif", compression="group4", dpi=(DPI, DPI))
    tilted = page.rotate(2, resample=Image.BICUBIC, fillcolor=255)
    tilted.point(lambda v: 0 if v < 128 else 255).convert("1").save(
        folder + "/tilt.tif", compression="group4", dpi=(DPI, DPI))

    random.seed(7)
    photo = Image.new("RGB", (1200, 900))
    pd = ImageDraw.Draw(photo)
    for row in range(900):
        pd.line([(0, row), (1200, row)], fill=(80 + row // 9, 120 + row // 18, 200))
    for _ in range(40):
        cx, cy, r = random.randint(0, 1200), random.randint(0, 900), random.randint(20, 150)
        colour = tuple(random.randint(0, 255) for _ in range(3))
        pd.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour)
    photo.filter(ImageFilter.GaussianBlur(3)).save(folder + "/photo.jpg", quality=85)

    with open(folder + "/words.tsv", "w") as f:
        for w in words:
            f.write("\t".join(str(v) for v in w) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
