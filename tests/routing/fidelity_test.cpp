// Every input is judged by what a reader shows: the page rendered by mupdf at 72 dpi (one
// pixel per point) against the source decoded by Pillow, composited on white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "images/fixtures.h"
#include "test_support.h"

namespace {

using testsupport::Quote;
using testsupport::ScratchDir;

// Fixtures, each small enough to show its fault.
const char kFixtures[] = R"(
import sys
import numpy as np
from PIL import Image, ImageDraw
import struct
out = sys.argv[1]

# A little-endian TIFF of one strip; tags maps a tag to (type, values), types 3 SHORT, 4 LONG.
def tiff(path, w, h, bps, spp, photo, data, tags=None):
    t = {256: (4, [w]), 257: (4, [h]), 258: (3, [bps] * spp), 259: (3, [1]),
         262: (3, [photo]), 273: (4, [0]), 277: (3, [spp]), 278: (4, [h]),
         279: (4, [len(data)])}
    t.update(tags or {})
    size = {3: 2, 4: 4}
    head = 8 + 2 + 12 * len(t) + 4
    extra = b''
    offsets = {}
    for tag in sorted(t):
        typ, vals = t[tag]
        if len(vals) * size[typ] > 4:
            offsets[tag] = head + len(extra)
            extra += struct.pack('<%d%s' % (len(vals), 'H' if typ == 3 else 'I'), *vals)
            if len(extra) % 2: extra += b'\0'
    t[273] = (4, [head + len(extra)])
    ifd = struct.pack('<H', len(t))
    for tag in sorted(t):
        typ, vals = t[tag]
        if tag in offsets:
            ifd += struct.pack('<HHII', tag, typ, len(vals), offsets[tag])
        else:
            v = struct.pack('<%d%s' % (len(vals), 'H' if typ == 3 else 'I'), *vals)
            ifd += struct.pack('<HHI', tag, typ, len(vals)) + v.ljust(4, b'\0')
    ifd += b'\0\0\0\0'
    open(path, 'wb').write(b'II*\0' + struct.pack('<I', 8) + ifd + extra + bytes(data))

# Any sample layout: arr is (h, w, samples) of raw values; strips of rps rows or tiles of
# (tw, th); planar 2 stores each sample as its own plane; big writes BigTIFF.
def pack(rows, bits):
    if bits in (8, 16, 32, 64):
        return rows.astype('<u%d' % (bits // 8)).tobytes()
    out = bytearray()
    for r in rows:
        if bits == 24:
            for v in r: out += int(v).to_bytes(3, 'little')
            continue
        acc, n = 0, 0
        for v in r:
            acc, n = acc << bits | int(v), n + bits
            while n >= 8:
                out.append((acc >> (n - 8)) & 255); n -= 8
        if n: out.append((acc << (8 - n)) & 255)
    return bytes(out)

def tiff2(path, arr, bits, photo, fmt=1, planar=1, rps=None, tile=None, big=False, tags=None):
    h, w, spp = arr.shape
    planes = [arr[:, :, k:k + 1] for k in range(spp)] if planar == 2 else [arr]
    blocks = []
    for pl in planes:
        if tile:
            tw, th = tile
            for y in range(0, h, th):
                for x in range(0, w, tw):
                    t = np.zeros((th, tw, pl.shape[2]), np.uint64)
                    part = pl[y:y + th, x:x + tw]
                    t[:part.shape[0], :part.shape[1]] = part
                    blocks.append(pack(t.reshape(th, -1), bits))
        else:
            step = rps or h
            for y in range(0, h, step):
                blocks.append(pack(pl[y:y + step].reshape(len(pl[y:y + step]), -1), bits))
    long_t = 16 if big else 4
    t = {256: (4, [w]), 257: (4, [h]), 258: (3, [bits] * spp), 259: (3, [1]), 262: (3, [photo]),
         277: (3, [spp]), 284: (3, [planar]), 339: (3, [fmt] * spp)}
    if tile:
        t.update({322: (4, [tile[0]]), 323: (4, [tile[1]]), 324: (long_t, [0] * len(blocks)),
                  325: (long_t, [len(b) for b in blocks])})
    else:
        t.update({273: (long_t, [0] * len(blocks)), 278: (4, [rps or h]),
                  279: (long_t, [len(b) for b in blocks])})
    t.update(tags or {})
    fmt_of = {3: 'H', 4: 'I', 16: 'Q'}
    size_of = {3: 2, 4: 4, 16: 8}
    entry, inline, count_f = (20, 8, 'Q') if big else (12, 4, 'H')
    head = (16 if big else 8) + (8 if big else 2) + entry * len(t) + (8 if big else 4)
    data = b''.join(blocks)
    offs, pos = [], head
    for b in blocks:
        offs.append(pos); pos += len(b)
    t[324 if tile else 273] = (long_t, offs)
    extra, where = b'', {}
    for tag in sorted(t):
        typ, vals = t[tag]
        if len(vals) * size_of[typ] > inline:
            where[tag] = pos + len(extra)
            extra += struct.pack('<%d%s' % (len(vals), fmt_of[typ]), *vals)
    ifd = struct.pack('<' + count_f, len(t))
    for tag in sorted(t):
        typ, vals = t[tag]
        if big:
            v = struct.pack('<Q', where[tag]) if tag in where else \
                struct.pack('<%d%s' % (len(vals), fmt_of[typ]), *vals).ljust(8, b'\0')
            ifd += struct.pack('<HHQ', tag, typ, len(vals)) + v
        else:
            v = struct.pack('<I', where[tag]) if tag in where else \
                struct.pack('<%d%s' % (len(vals), fmt_of[typ]), *vals).ljust(4, b'\0')
            ifd += struct.pack('<HHI', tag, typ, len(vals)) + v
    ifd += b'\0' * (8 if big else 4)
    hdr = b'II+\0' + struct.pack('<HHQ', 8, 0, 16) if big else b'II*\0' + struct.pack('<I', 8)
    open(path, 'wb').write(hdr + ifd + data + extra)

def want(name, a):
    Image.fromarray(np.asarray(a).astype(np.uint8).squeeze()).save(out + '/' + name + '.want.png')

def scaled(v, bits):
    return np.floor(np.asarray(v, np.float64) * 255 / (2 ** bits - 1) + 0.5)

yy, xx = np.mgrid[0:12, 0:20]
for bits in (3, 5, 7, 9, 12, 15, 24, 32):
    v = ((xx * 37 + yy * 101) % (2 ** min(bits, 16))) * (2 ** max(bits - 16, 0))
    tiff2(out + '/grey%d.tif' % bits, v[..., None], bits, 1, rps=5)
    want('grey%d.tif' % bits, scaled(v, bits))
v = (xx * 13 + yy * 7) % 32768 - 16384
tiff2(out + '/signed16.tif', (v % 65536)[..., None], 16, 1, fmt=2)
want('signed16.tif', scaled(v + 32768, 16))
v = (xx * 11 + yy * 5) % 256 - 128
tiff2(out + '/signed8_white.tif', (v % 256)[..., None], 8, 0, fmt=2, tile=(16, 16))
want('signed8_white.tif', 255 - scaled(v + 128, 8))
f = (xx - 2) / 15.0 + yy / 100.0
want_f = np.floor(np.clip(f, 0, 1) * 255 + 0.5)
tiff2(out + '/float32.tif', f.astype('<f4').view('<u4')[..., None], 32, 1, fmt=3)
tiff2(out + '/float64.tif', f.astype('<f8').view('<u8')[..., None], 64, 1, fmt=3, planar=2)
tiff2(out + '/float16.tif', f.astype('<f2').view('<u2')[..., None], 16, 1, fmt=3,
      tile=(16, 16))
for n in ('float32', 'float64'): want(n + '.tif', want_f)
want('float16.tif', np.floor(np.clip(f.astype('<f2').astype(np.float64), 0, 1) * 255 + 0.5))
q = np.floor(np.clip(f, 0, 1) * 4) / 4   # exact in 24-bit floating point
def fp24(v):
    if v <= 0: return 0
    e = int(np.floor(np.log2(v)))
    return (e + 63) << 16 | int(round((v / 2.0 ** e - 1) * 65536))
tiff2(out + '/float24.tif', np.vectorize(fp24)(q)[..., None], 24, 1, fmt=3)
want('float24.tif', np.floor(q * 255 + 0.5))
rgb = np.stack([(xx * 3) % 16, (yy * 5) % 16, (xx + yy) % 16], -1)
tiff2(out + '/rgb4.tif', rgb, 4, 2)
want('rgb4.tif', scaled(rgb, 4))
tiff2(out + '/rgb2_planar.tif', rgb % 4, 2, 2, planar=2, rps=4)
want('rgb2_planar.tif', scaled(rgb % 4, 2))
tiff2(out + '/rgb1_tiled.tif', rgb % 2, 1, 2, tile=(16, 16))
want('rgb1_tiled.tif', scaled(rgb % 2, 1))
tiff2(out + '/rgb8_big.tif', rgb * 16, 8, 2, big=True)
want('rgb8_big.tif', rgb * 16)
cmyk = np.stack([xx * 3000, yy * 5000, (xx + yy) * 2000, (xx * yy * 97) % 20000], -1)
tiff2(out + '/cmyk16.tif', cmyk, 16, 5)
c8 = scaled(cmyk, 16)
want('cmyk16.tif', np.floor((255 - c8[..., :3]) * (255 - c8[..., 3:]) / 255))
idx = (xx * 7 + yy * 300) % 1000
cmap = [(i * 65) % 65536 for i in range(65536)] + [(i * 17) % 65536 for i in range(65536)] + \
       [65535 - i for i in range(65536)]
tiff2(out + '/palette16.tif', idx[..., None], 16, 3, tags={320: (3, cmap)})
want('palette16.tif', np.stack([(idx * 65) % 65536 >> 8, (idx * 17) % 65536 >> 8,
                                (65535 - idx) >> 8], -1))

# LZW of the kind before TIFF 6.0: codes packed from the low bit; a clear code every 200
# literals keeps them 9 bits wide.
def old_lzw(data):
    codes = []
    for i in range(0, len(data), 200):
        codes += [256] + list(data[i:i + 200])
    codes.append(257)
    acc, n, out_ = 0, 0, bytearray()
    for c in codes:
        acc |= c << n
        n += 9
        while n >= 8:
            out_.append(acc & 255); acc >>= 8; n -= 8
    if n: out_.append(acc & 255)
    return bytes(out_)
g = ((xx * 9 + yy * 17) % 256).astype(np.uint8)
tiff(out + '/oldlzw.tif', 20, 12, 8, 1, 1, old_lzw(g.tobytes()), {259: (3, [5])})
want('oldlzw.tif', g)

# One-pixel stripes of saturated colours, with thin black digits over them.
a = np.zeros((40, 60, 3), np.uint8)
for x in range(60):
    a[:, x] = [(255, 0, 0), (0, 0, 255), (0, 200, 0), (255, 255, 255)][x % 4]
im = Image.fromarray(a)
ImageDraw.Draw(im).text((4, 14), '1234', fill=(0, 0, 0))
im.save(out + '/stripes.png')
im.save(out + '/stripes.bmp')
im.save(out + '/stripes.tga')
im.save(out + '/stripes.ppm')
im.save(out + '/stripes_none.tif')
im.save(out + '/stripes_lzw.tif', compression='tiff_lzw')
Image.fromarray(np.array([[[255, 0, 0], [0, 0, 255]]], np.uint8)).save(out + '/two.png')
g = np.tile(np.arange(0, 256, 2, dtype=np.uint8), (20, 1))
Image.fromarray(g, 'L').save(out + '/ramp.png')
w = (np.arange(64 * 16, dtype=np.uint32).reshape(16, 64) * 61) % 65536
Image.fromarray(w.astype(np.uint16)).save(out + '/deep.png')
p = Image.new('P', (30, 20))
p.putpalette([10, 20, 30, 200, 40, 40, 40, 200, 40, 250, 250, 0, 90, 0, 160] + [0] * 753)
d = ImageDraw.Draw(p)
for k in range(5):
    d.rectangle((k * 6, 0, k * 6 + 5, 19), fill=k)
p.save(out + '/palette.png')
p.save(out + '/palette.tif', compression='tiff_lzw')
c = Image.new('P', (16, 16))
c.putpalette([0, 0, 255, 255, 255, 0] + [0] * 762)
c.putdata([(x + y) % 2 for y in range(16) for x in range(16)])
c.save(out + '/checker.png', bits=1)
rows = bytes([0x55 if y % 2 else 0xAA for y in range(16) for _ in range(2)])
cmap = [0, 65535] + [0, 65535] + [65535, 0]
tiff(out + '/checker.tif', 16, 16, 1, 1, 3, rows, {320: (3, cmap)})
b = Image.new('P', (12, 8), 0)
b.putpalette([0, 0, 255, 255, 255, 255] + [0] * 762)
b.save(out + '/blue.png', bits=1)
bw = Image.new('1', (50, 30), 1)
ImageDraw.Draw(bw).line((0, 0, 49, 29), fill=0)
bw.save(out + '/bitonal.png')
rgba = Image.new('RGBA', (20, 20), (0, 0, 255, 0))
ImageDraw.Draw(rgba).rectangle((5, 5, 14, 14), fill=(200, 0, 60, 128))
rgba.save(out + '/alpha.png')
photo = np.zeros((48, 64, 3), np.uint8)
photo[..., 0] = np.linspace(0, 255, 64, dtype=np.uint8)[None, :]
photo[..., 1] = np.linspace(255, 0, 48, dtype=np.uint8)[:, None]
photo[..., 2] = 128
Image.fromarray(photo).save(out + '/photo.jpg', quality=95, subsampling=0)
Image.fromarray(photo).save(out + '/photo.png')
# Turned pages: an asymmetric picture, so that every mirror and turn shows.
t = photo[:30, :44].copy()
t[2:8, 2:14] = (255, 0, 0)
turned = Image.fromarray(t)
turned.save(out + '/turn2_zip.tif', compression='tiff_adobe_deflate', tiffinfo={274: 2})
turned.save(out + '/turn3.tif', tiffinfo={274: 3})
turned.save(out + '/turn4_packbits.tif', compression='packbits', tiffinfo={274: 4})
turned.save(out + '/turn5_lzw.tif', compression='tiff_lzw', tiffinfo={274: 5})
turned.save(out + '/turn6_lzw.tif', compression='tiff_lzw', tiffinfo={274: 6})
turned.save(out + '/turn7.tif', tiffinfo={274: 7})
mark = Image.new('1', (40, 24), 1)
ImageDraw.Draw(mark).rectangle((2, 2, 12, 6), fill=0)
mark.save(out + '/turn8_g4.tif', compression='group4', tiffinfo={274: 8})
ex = Image.Exif()
ex[0x0112] = 6
turned.save(out + '/turn6.jpg', quality=95, subsampling=0, exif=ex.tobytes())
# JPEG with junk after its start, and one that ends before its first scan.
j = open(out + '/photo.jpg', 'rb').read()
open(out + '/junk.jpg', 'wb').write(j[:2] + b'not a marker' + j[2:])
Image.open(out + '/photo.jpg').save(out + '/junk.jpg.want.png')  # Pillow refuses the junk
open(out + '/noscan.jpg', 'wb').write(j[:j.index(b'\xff\xda')] + b'\xff\xd9')
# JPEG 2000: a palette (pclr) over one coded component, and a code stream without its end.
import io
def box(kind, body):
    return struct.pack('>I', 8 + len(body)) + kind + body
idx = ((xx // 5 + yy // 4) % 4).astype(np.uint8)
colours = np.array([[250, 0, 0], [0, 120, 250], [250, 220, 0], [20, 20, 20]], np.uint8)
cs = io.BytesIO()
Image.fromarray(idx, 'L').save(cs, 'JPEG2000', no_jp2=True)
jp2h = box(b'ihdr', struct.pack('>IIHBBBB', 12, 20, 1, 7, 7, 0, 0)) + \
       box(b'colr', struct.pack('>BBBI', 1, 0, 0, 16)) + \
       box(b'pclr', struct.pack('>HB', 4, 3) + bytes([7, 7, 7]) + colours.tobytes()) + \
       box(b'cmap', b''.join(struct.pack('>HBB', 0, 1, k) for k in range(3)))
open(out + '/palette.jp2', 'wb').write(
    b'\0\0\0\x0cjP  \r\n\x87\n' + box(b'ftyp', b'jp2 \0\0\0\0jp2 ') + box(b'jp2h', jp2h) +
    box(b'jp2c', cs.getvalue()))
want('palette.jp2', colours[idx])
cs = io.BytesIO()
Image.fromarray(t).save(cs, 'JPEG2000', no_jp2=True)
assert cs.getvalue().endswith(b'\xff\xd9')
open(out + '/noend.j2k', 'wb').write(cs.getvalue()[:-2])
want('noend.j2k', t)
# Alpha: unassociated in PackBits strips, associated (premultiplied) in plain ones, and 32-bit
# TGA whose descriptor claims no alpha bits.
rgba = np.zeros((12, 20, 4), np.uint8)
rgba[..., 0] = xx * 12
rgba[..., 1] = 200
rgba[..., 2] = yy * 20
rgba[..., 3] = (xx * 13) % 256
Image.fromarray(rgba, 'RGBA').save(out + '/unassoc.tif', compression='packbits')
pre = rgba.astype(np.uint32)
pre[..., :3] = (pre[..., :3] * pre[..., 3:] + 127) // 255
tiff(out + '/assoc.tif', 20, 12, 8, 4, 2, pre.astype(np.uint8).tobytes(),
     {258: (3, [8] * 4), 338: (3, [1])})
want('assoc.tif', np.concatenate([np.minimum(255, pre[..., :3] + 255 - pre[..., 3:]),
                                  np.full((12, 20, 1), 255)], -1))
Image.fromarray(rgba, 'RGBA').save(out + '/noalphabits.tga')
d = bytearray(open(out + '/noalphabits.tga', 'rb').read())
d[17] &= 0xF0
open(out + '/noalphabits.tga', 'wb').write(bytes(d))
want('noalphabits.tga', rgba)
# Rows read one at a time: transparency that turns out opaque everywhere (palette entries
# all 255, bitmap alpha left 0) is dropped as a whole load drops it; rows that come in passes
# are held whole.
p.save(out + '/trns_opaque.png', transparency=bytes([255] * 5))
p.save(out + '/trns.png', transparency=bytes([255, 0, 255, 128, 255]))
la = Image.fromarray(np.stack([g, (g // 2 + 60).astype(np.uint8)], -1), 'LA')
la.save(out + '/grey_alpha.png')
Image.fromarray(photo).save(out + '/interlaced.png', interlace=1)
rows = [bytes(b for x in range(20) for b in ((x * 12) % 256, (y * 20) % 256, 90, 0))
        for y in range(12)]
bmp_head = struct.pack('<2sIHHI', b'BM', 0, 0, 0, 14 + 124) + struct.pack(
    '<IiiHHIIiiII', 124, 20, 12, 1, 32, 3, 0, 2835, 2835, 0, 0) + struct.pack(
    '<IIII', 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b'BGRs' + bytes(124 - 60)
open(out + '/zeroalpha.bmp', 'wb').write(bmp_head + b''.join(reversed(rows)))
want('zeroalpha.bmp', np.array([[[90, (y * 20) % 256, (x * 12) % 256] for x in range(20)]
                                for y in range(12)]))
open(out + '/ramp.pgm', 'w').write('P2\n# text samples\n8 3\n15\n' + '\n'.join(
    ' '.join(str((x + 2 * y) % 16) for x in range(8)) for y in range(3)) + '\n')
want('ramp.pgm', np.array([[((x + 2 * y) % 16) * 17 for x in range(8)] for y in range(3)]))

# PNG files written chunk by chunk: every depth and colour type whose rows pass through,
# with the data split over two IDAT chunks, and the kinds that must be decoded.
import zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
def png(path, arr, bits, ctype, plte=None, trns=None, interlace=False):
    h = arr.shape[0]
    flat = arr.reshape(h, -1)
    if interlace:  # Adam7 passes, each row unfiltered
        body = b''
        for xs, ys, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                               (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
            sub = arr[ys::dy, xs::dx]
            if sub.size:
                body += b''.join(b'\0' + pack(r.reshape(1, -1), bits) for r in sub)
    else:
        body = b''.join(b'\0' + pack(flat[y:y + 1], bits) for y in range(h))
    z = zlib.compress(body)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack(
        '>IIBBBBB', arr.shape[1], h, bits, ctype, 0, 0, 1 if interlace else 0))
    if plte is not None: data += chunk(b'PLTE', bytes(plte))
    if trns is not None: data += chunk(b'tRNS', bytes(trns))
    data += chunk(b'IDAT', z[:len(z) // 2]) + chunk(b'IDAT', z[len(z) // 2:]) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)
pyy, pxx = np.mgrid[0:13, 0:21]
for bits in (1, 2, 4, 8):
    levels = (pxx * 3 + pyy * 5) % (1 << bits)
    png(out + '/grey%d.png' % bits, levels, bits, 0)
    pal = [(k * 37) % 256 for k in range(3 << bits)]
    png(out + '/pal%d.png' % bits, levels, bits, 3, plte=pal)
rgb = np.stack([pxx * 12, pyy * 19, (pxx * pyy) % 256], -1)
png(out + '/rgb8.png', rgb, 8, 2)
Image.fromarray(rgb.astype(np.uint8)).save(out + '/rgb_filtered.png')  # real row filters
png(out + '/grey_interlaced.png', (pxx * 11 + pyy * 3) % 256, 8, 0, interlace=True)
png(out + '/pal_trns.png', pxx % 4, 2, 3, plte=[255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9],
    trns=[255, 0])
png(out + '/grey16.png', (pxx * 3000 + pyy * 77) % 65536, 16, 0)
png(out + '/rgba8.png', np.concatenate([rgb, np.full((13, 21, 1), 255)], -1), 8, 6)
g8 = open(out + '/grey8.png', 'rb').read()
i = g8.index(b'IDAT') + 6
open(out + '/badcrc.png', 'wb').write(g8[:i] + bytes([g8[i] ^ 1]) + g8[i + 1:])
open(out + '/cut.png', 'wb').write(g8[:-20])
# Embedded colour profiles.
from PIL import ImageCms
srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
turned.save(out + '/icc.png', icc_profile=srgb)
turned.save(out + '/icc.jpg', quality=95, icc_profile=srgb)
turned.save(out + '/icc.tif', compression='tiff_lzw', icc_profile=srgb)
)";

// Renders page 1 with mupdf and prints the largest difference from the source, or FAIL.
const char kJudge[] = R"(
import sys, subprocess
import numpy as np
from PIL import Image
pdf, src, png, turn = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
import os
if os.path.exists(src + '.want.png'):   # samples Pillow cannot read: the values we wrote
    src = src + '.want.png'
subprocess.run(['mutool', 'draw', '-q', '-r', '72', '-c', 'rgb', '-o', png, pdf, '1'],
               check=True, capture_output=True)
im = Image.open(src)
if im.mode in ('I;16', 'I'):
    a = np.array(im, np.uint32)
    im = Image.fromarray(((a + 128) // 257).clip(0, 255).astype(np.uint8), 'L')
im = im.convert('RGBA')
white = Image.new('RGBA', im.size, (255, 255, 255, 255))
upright = {2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
           5: Image.TRANSPOSE, 6: Image.ROTATE_270, 7: Image.TRANSVERSE, 8: Image.ROTATE_90}
flat = Image.alpha_composite(white, im).convert('RGB')
if turn in upright:
    flat = flat.transpose(upright[turn])
want = np.array(flat, np.int32)
got = np.array(Image.open(png).convert('RGB'), np.int32)
if got.shape != want.shape:
    print('FAIL size', got.shape, want.shape)
else:
    print(int(np.abs(got - want).max()))
)";

// One row of the rendering table: the fixture is added under the three options, the page's image
// must carry the named filter, and the render must stay within tolerance of the source. The
// defaults let most rows give only five fields, with no rotation and no turn.
struct Case {
  const char* fixture;
  int lossless;       // option 131
  int quality;        // option 128
  const char* filter; // of the page's image, and "Indexed" when it is a palette image
  int tolerance;      // largest difference of any channel of any pixel, 0..255
  int autoRotate = 0; // option 132
  int turn = 0;       // Exif orientation the judge turns the source by, 0 none
};

// gtest prints parameters with this operator in failure messages. Filter, tolerance and turn are
// not printed, so rows that differ only in those look alike in output.
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.fixture << " lossless " << c.lossless << " quality " << c.quality << " autoRotate "
            << c.autoRotate;
}

// Tolerance 0 demands an exact render. deep.png allows 1 because the judge reduces 16 bits with (a
// + 128) // 257; for example, 32896 becomes 128. Alpha rows allow 1 for compositing on white. JPEG
// rows allow what their encoding loses: 80 for one-pixel stripes, 6 for a copied quality-95 photo.
const Case kCases[] = {
    // Lossless library and TIFF routes: exact.
    {"stripes.png", 1, 0, "FlateDecode", 0},
    {"stripes.bmp", 1, 0, "FlateDecode", 0},
    {"stripes.tga", 1, 0, "FlateDecode", 0},
    {"stripes.ppm", 1, 0, "FlateDecode", 0},
    {"stripes_none.tif", 1, 0, "FlateDecode", 0},
    {"stripes_lzw.tif", 1, 0, "LZWDecode", 0},
    {"two.png", 1, 0, "FlateDecode", 0},
    {"ramp.png", 1, 0, "FlateDecode", 0},
    {"deep.png", 1, 0, "FlateDecode", 1},
    {"palette.png", 1, 0, "FlateDecode Indexed", 0},
    {"palette.tif", 1, 0, "FlateDecode Indexed", 0},
    {"alpha.png", 1, 0, "FlateDecode", 1},
    {"trns_opaque.png", 1, 0, "FlateDecode Indexed", 0},
    {"trns.png", 1, 0, "FlateDecode", 1},
    {"grey_alpha.png", 1, 0, "FlateDecode", 1},
    {"interlaced.png", 1, 0, "FlateDecode", 0},
    {"zeroalpha.bmp", 1, 0, "FlateDecode", 0},
    {"ramp.pgm", 1, 0, "FlateDecode", 0},
    // Two colours keep their colours whatever the route; black and white stays fax-coded.
    {"checker.png", 0, 0, "FlateDecode Indexed", 0},
    {"checker.tif", 0, 0, "FlateDecode Indexed", 0},
    {"blue.png", 0, 0, "FlateDecode Indexed", 0},
    {"bitonal.png", 1, 0, "FlateDecode", 0},
    {"bitonal.png", 0, 0, "CCITTFaxDecode", 0},
    // JPEG routes: full-resolution colour keeps thin lines and tiny images in their colours.
    {"stripes.png", 0, 0, "DCTDecode", 80},
    {"two.png", 0, 0, "DCTDecode", 8},
    {"palette.png", 0, 0, "DCTDecode", 24},
    {"photo.png", 0, 0, "DCTDecode", 12},
    // JPEG inputs pass through, or are re-encoded, whatever option 131 says.
    {"photo.jpg", 1, 0, "DCTDecode", 6},
    {"photo.jpg", 1, 60, "DCTDecode", 16},
    // TIFF orientation on every route: copied strips (several per page) are turned by the
    // image matrix, decoded pages by the library. Pillow decodes TIFF pages upright itself.
    {"turn2_zip.tif", 1, 0, "FlateDecode", 0, 0, 0},
    {"turn3.tif", 1, 0, "FlateDecode", 0, 0, 0},
    {"turn4_packbits.tif", 1, 0, "RunLengthDecode", 0, 0, 0},
    {"turn5_lzw.tif", 1, 0, "LZWDecode", 0, 0, 0},
    {"turn6_lzw.tif", 0, 0, "LZWDecode", 0, 0, 0},
    {"turn7.tif", 0, 0, "FlateDecode", 0, 0, 0},
    {"turn8_g4.tif", 1, 0, "CCITTFaxDecode", 0, 0, 0},
    // Exif orientation only when asked for, copied or re-encoded.
    {"turn6.jpg", 1, 0, "DCTDecode", 6, 1, 6},
    {"turn6.jpg", 1, 0, "DCTDecode", 6, 0, 0},
    {"turn6.jpg", 1, 60, "DCTDecode", 80, 1, 6},
};

// gtest runs SetUpTestSuite once for each suite built from this class: the plain tests and each of
// the two instantiations. Each suite writes its own scratch folder and fixtures, and every test in
// that suite shares dir_. Tests therefore write PDFs under names that differ per case.
class Fidelity : public ::testing::TestWithParam<Case> {
protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    auto r = testsupport::Run("/usr/bin/python3 -c " + Quote(kFixtures) + " " +
                              Quote(dir_->path().string()));
    // A failing fixture script ends setup and reports Python's output.
    ASSERT_EQ(r.status, 0) << r.out;
    // arith.jpg comes from the project's own JPEG writer with arithmetic coding, written after the
    // Python fixtures into the same folder.
    fixtures::JpegOptions arithmetic;
    arithmetic.arithmetic = true;
    testsupport::WriteFile(dir_->file("arith.jpg"),
                           fixtures::EncodeJpeg(fixtures::Pattern(40, 30, 3), arithmetic));
  }
  static void TearDownTestSuite() {
    delete dir_;
    // Cleared so the next suite's SetUpTestSuite starts from a fresh folder.
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
};

// Stays null between suites and is set only in SetUpTestSuite.
ScratchDir* Fidelity::dir_ = nullptr;

TEST_P(Fidelity, RendersLikeItsSource) {
  const Case& c = GetParam();
  // For example, "photo.jpg.1.60". autoRotate is not in the name, so the two turn6.jpg rows with
  // lossless 1 and quality 0 write the same file, each in its own run.
  std::string name =
      std::string(c.fixture) + "." + std::to_string(c.lossless) + "." + std::to_string(c.quality);
  std::string pdf = dir_->file(name + ".pdf");
  int h = EngineCreate(pdf.c_str());
  ASSERT_GT(h, 0);
  // Each call must return 1. All three options are set on every row, even to 0, so each row states
  // its whole route.
  EXPECT_EQ(EngineSetOption(h, ENGINE_OPT_LOSSLESS, c.lossless, 0, nullptr, nullptr), 1);
  EXPECT_EQ(EngineSetOption(h, ENGINE_OPT_JPEG_QUALITY, c.quality, 0, nullptr, nullptr), 1);
  EXPECT_EQ(EngineSetOption(h, ENGINE_OPT_AUTO_ROTATE, c.autoRotate, 0, nullptr, nullptr), 1);
  EXPECT_EQ(EngineAddImage(h, dir_->file(c.fixture).c_str()), 1);
  // The document must close successfully before qpdf and the readers below look at it.
  ASSERT_EQ(EngineClose(h), 1);
  EXPECT_TRUE(testsupport::QpdfCheckClean(pdf));

  // Prints the image's Filter without its slash and appends " Indexed" whenever ColorSpace is an
  // array, whatever family it names. The (x,) unpacking raises when the page holds other than one
  // image, so the output then cannot match.
  auto filters = testsupport::Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
(x,) = pdf.pages[0].images.values()
cs = x.get('/ColorSpace')
f = str(x.Filter).replace('/', '')
print(f + (' Indexed' if isinstance(cs, pikepdf.Array) else ''))
)");
  EXPECT_EQ(filters.out, std::string(c.filter) + "\n");

  // Arguments to kJudge: the PDF, the source, the render path and the Exif turn. The judge renders
  // page 1 at 72 dpi in RGB. It takes the source from <fixture>.want.png when one exists and
  // composites it on white. A turn of 6, for example, is undone with ROTATE_270. It then prints
  // the largest channel difference, or "FAIL size" with both shapes.
  auto judged =
      testsupport::Run("/usr/bin/python3 -c " + Quote(kJudge) + " " + Quote(pdf) + " " +
                       Quote(dir_->file(c.fixture)) + " " +
                       Quote(dir_->file(name + ".render.png")) + " " + std::to_string(c.turn));
  ASSERT_EQ(judged.status, 0) << judged.out;
  // rfind from position 0 tests only for a "FAIL" prefix, a render whose size differs from the
  // source.
  ASSERT_EQ(judged.out.rfind("FAIL", 0), std::string::npos) << judged.out;
  // atoi reads the leading number of the judge's single line.
  EXPECT_LE(std::atoi(judged.out.c_str()), c.tolerance) << judged.out;
}

// The size queries report what the page shows: TIFF pages always upright, JPEG photos upright
// when option 132 is on.
TEST_F(Fidelity, SizeQueriesReportTheUprightImage) {
  struct Query {
    const char* fixture;
    int autoRotate;
    int width, height;
  };
  // turn6_lzw.tif and turn6.jpg come from a 44 by 30 picture. TIFF orientation 6 swaps the sides
  // even with option 132 off. turn3.tif is a half turn, so it keeps 44 by 30. The JPEG swaps only
  // when option 132 is on. photo.png has no orientation, so option 132 leaves it at 64 by 48.
  const Query queries[] = {{"turn6_lzw.tif", 0, 30, 44},
                           {"turn3.tif", 0, 44, 30},
                           {"turn6.jpg", 1, 30, 44},
                           {"turn6.jpg", 0, 44, 30},
                           {"photo.png", 1, 64, 48}};
  int h = EngineCreate(dir_->file("queries.pdf").c_str());
  ASSERT_GT(h, 0);
  for (const Query& q : queries) {
    // All queries share one handle, so each row sets option 132 itself rather than inherit the
    // previous row's value.
    EngineSetOption(h, ENGINE_OPT_AUTO_ROTATE, q.autoRotate, 0, nullptr, nullptr);
    std::string path = dir_->file(q.fixture);
    int width = 0, height = 0;
    // Query 202 returns the width and writes width and height through the pointers.
    EXPECT_EQ(EngineQuery(h, 202, &width, &height, path.data(), nullptr), q.width) << q.fixture;
    EXPECT_EQ(height, q.height) << q.fixture;
  }
  EngineClose(h);
}

// Every TIFF sample layout, normalised to 8 bits: integers of 1 to 32 bits, signed ones
// offset, floating point clamped to 0..1, strips, tiles and planes, CMYK and palettes of 16
// bits, BigTIFF.
const Case kSampleCases[] = {
    // Only what readers decode is copied: old LZW and arithmetic coding are decoded first;
    // junk after the start of a JPEG is passed on, as readers skip it.
    {"oldlzw.tif", 1, 0, "FlateDecode", 0},
    {"arith.jpg", 1, 0, "FlateDecode", 2},
    {"arith.jpg", 0, 0, "DCTDecode", 60},
    {"junk.jpg", 1, 0, "DCTDecode", 6},
    {"palette.jp2", 1, 0, "FlateDecode", 0},
    // Alpha on white paper, associated or not.
    {"unassoc.tif", 1, 0, "FlateDecode", 1},
    {"assoc.tif", 1, 0, "FlateDecode", 2},
    {"noalphabits.tga", 1, 0, "FlateDecode", 1},
    {"noend.j2k", 1, 0, "FlateDecode", 0},
    {"grey3.tif", 1, 0, "FlateDecode", 1},
    {"grey5.tif", 1, 0, "FlateDecode", 1},
    {"grey7.tif", 1, 0, "FlateDecode", 1},
    {"grey9.tif", 1, 0, "FlateDecode", 1},
    {"grey12.tif", 1, 0, "FlateDecode", 1},
    {"grey15.tif", 1, 0, "FlateDecode", 1},
    {"grey24.tif", 1, 0, "FlateDecode", 1},
    {"grey32.tif", 1, 0, "FlateDecode", 1},
    {"signed16.tif", 1, 0, "FlateDecode", 1},
    {"signed8_white.tif", 1, 0, "FlateDecode", 1},
    {"float16.tif", 1, 0, "FlateDecode", 1},
    {"float24.tif", 1, 0, "FlateDecode", 1},
    {"float32.tif", 1, 0, "FlateDecode", 1},
    {"float64.tif", 1, 0, "FlateDecode", 1},
    {"rgb4.tif", 1, 0, "FlateDecode", 1},
    {"rgb2_planar.tif", 1, 0, "FlateDecode", 1},
    {"rgb1_tiled.tif", 1, 0, "FlateDecode", 1},
    {"rgb8_big.tif", 1, 0, "FlateDecode", 0},
    {"cmyk16.tif", 1, 0, "FlateDecode", 2},
    {"palette16.tif", 1, 0, "FlateDecode", 1},
};

TEST_F(Fidelity, AJpegWithoutAScanIsRefused) {
  std::string pdf = dir_->file("noscan.pdf");
  int h = EngineCreate(pdf.c_str());
  ASSERT_GT(h, 0);
  // noscan.jpg is photo.jpg cut just before its first scan marker (FF DA) with an end marker
  // appended. Its headers parse but it holds no image data, and both entry points must return 0.
  EXPECT_EQ(EngineAddImage(h, dir_->file("noscan.jpg").c_str()), 0);
  EXPECT_EQ(PlaceImageFile(h, dir_->file("noscan.jpg").c_str()), 0);
  EXPECT_EQ(EngineQuery(h, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr), 0);
  // A document left with no pages must still close with 1.
  EXPECT_EQ(EngineClose(h), 1);
}

// An embedded profile becomes the image's ICC colour space, on every route.
TEST_F(Fidelity, ColourProfilesAreKept) {
  struct Profiled {
    const char* fixture;
    int lossless;
    int quality;
  };
  // Covers PNG without and with loss, a JPEG copied (quality 0) and re-encoded (quality 80), and
  // an LZW TIFF. Each fixture embeds the same sRGB profile.
  const Profiled cases[] = {{"icc.png", 1, 0},
                            {"icc.png", 0, 0},
                            {"icc.jpg", 1, 0},
                            {"icc.jpg", 1, 80},
                            {"icc.tif", 1, 0}};
  for (const Profiled& c : cases) {
    // For example, "profile_icc.jpg180.pdf", so every case keeps its own file.
    std::string pdf = dir_->file(std::string("profile_") + c.fixture + std::to_string(c.lossless) +
                                 std::to_string(c.quality) + ".pdf");
    int h = EngineCreate(pdf.c_str());
    ASSERT_GT(h, 0);
    EngineSetOption(h, ENGINE_OPT_LOSSLESS, c.lossless, 0, nullptr, nullptr);
    EngineSetOption(h, ENGINE_OPT_JPEG_QUALITY, c.quality, 0, nullptr, nullptr);
    EXPECT_EQ(EngineAddImage(h, dir_->file(c.fixture).c_str()), 1) << c.fixture;
    ASSERT_EQ(EngineClose(h), 1);
    EXPECT_TRUE(testsupport::QpdfCheckClean(pdf));
    // Prints the colour space family, the N of the profile stream and whether the profile exceeds
    // 128 bytes, the size of an ICC header. So "True" means a profile body follows the header.
    auto r = testsupport::Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
(x,) = pdf.pages[0].images.values()
cs = x.ColorSpace
print(str(cs[0]), int(cs[1].N), len(cs[1].read_bytes()) > 128)
)");
    EXPECT_EQ(r.out, "/ICCBased 3 True\n") << c.fixture << " " << c.lossless << " " << c.quality;
  }
}

// Without loss, PNG rows that a PDF reader can take as they are go in unchanged under the
// PNG predictors; alpha, transparency, 16-bit samples and interlacing are decoded as before.
TEST_F(Fidelity, PngRowsPassThroughOnlyWhenTheyCan) {
  struct Png {
    const char* fixture;
    int lossless;
    bool passes;
  };
  // Grey and palette PNGs at 1, 2, 4 and 8 bits, 8-bit RGB with and without real row filters, and
  // a profiled PNG must pass through. The same files without lossless, and files with tRNS, 16-bit
  // samples, alpha or Adam7 interlacing, must be decoded.
  const Png cases[] = {
      {"grey1.png", 1, true},
      {"grey2.png", 1, true},
      {"grey4.png", 1, true},
      {"grey8.png", 1, true},
      {"pal1.png", 1, true},
      {"pal2.png", 1, true},
      {"pal4.png", 1, true},
      {"pal8.png", 1, true},
      {"rgb8.png", 1, true},
      {"rgb_filtered.png", 1, true},
      {"icc.png", 1, true},
      {"grey8.png", 0, false},
      {"rgb8.png", 0, false},
      {"pal_trns.png", 1, false},
      {"grey16.png", 1, false},
      {"rgba8.png", 1, false},
      {"grey_interlaced.png", 1, false},
  };
  for (const Png& c : cases) {
    std::string name = std::string("pass_") + c.fixture + std::to_string(c.lossless);
    std::string pdf = dir_->file(name + ".pdf");
    int h = EngineCreate(pdf.c_str());
    ASSERT_GT(h, 0);
    EngineSetOption(h, ENGINE_OPT_LOSSLESS, c.lossless, 0, nullptr, nullptr);
    EXPECT_EQ(EngineAddImage(h, dir_->file(c.fixture).c_str()), 1) << c.fixture;
    ASSERT_EQ(EngineClose(h), 1);
    EXPECT_TRUE(testsupport::QpdfCheckClean(pdf)) << c.fixture;
    // Predictor 15 in DecodeParms is the PDF value for PNG predictors chosen per row. A missing
    // entry, or DecodeParms that is not a dictionary, prints 1.
    auto parms = testsupport::Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
(x,) = pdf.pages[0].images.values()
p = x.get('/DecodeParms')
print(int(p.get('/Predictor', 1)) if isinstance(p, pikepdf.Dictionary) else 1)
)");
    // The printed value, "15\n" or not, must agree with passes.
    EXPECT_EQ(parms.out == "15\n", c.passes) << c.fixture << " " << c.lossless << ": " << parms.out;
    // Lossy routes are judged by the table above; here every page must be exact.
    if (!c.lossless) continue;
    // Turn 0: these fixtures carry no orientation, and lossless pages must render exactly, with
    // the largest difference 0.
    auto judged = testsupport::Run("/usr/bin/python3 -c " + Quote(kJudge) + " " + Quote(pdf) + " " +
                                   Quote(dir_->file(c.fixture)) + " " +
                                   Quote(dir_->file(name + ".render.png")) + " 0");
    ASSERT_EQ(judged.status, 0) << judged.out;
    EXPECT_EQ(judged.out, "0\n") << c.fixture;
  }
}

// Damaged PNG files are refused whatever the route, and leave no page behind.
TEST_F(Fidelity, DamagedPngIsRefused) {
  // badcrc.png flips one bit inside its first IDAT data, so that chunk's CRC no longer matches.
  // cut.png loses its last 20 bytes: the 12-byte IEND chunk and 8 bytes of the last IDAT. Each is
  // tried with lossless on and off.
  for (const char* fixture : {"badcrc.png", "cut.png"})
    for (int lossless : {1, 0}) {
      std::string pdf =
          dir_->file(std::string("bad_") + fixture + std::to_string(lossless) + ".pdf");
      int h = EngineCreate(pdf.c_str());
      ASSERT_GT(h, 0);
      EngineSetOption(h, ENGINE_OPT_LOSSLESS, lossless, 0, nullptr, nullptr);
      // Either refusal value, 0 or -1, is accepted here.
      EXPECT_LE(EngineAddImage(h, dir_->file(fixture).c_str()), 0) << fixture << " " << lossless;
      // A refused file must leave the document without pages, and it must still close with 1.
      EXPECT_EQ(EngineQuery(h, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(EngineClose(h), 1);
    }
}

// The sample table runs as Samples/Fidelity. Old LZW and arithmetic-coded JPEG must be decoded,
// while junk.jpg passes through as DCT and is judged against its want file. The want values use
// floor(v·255/(2^bits − 1) + 0.5); for example, 5 of 3 bits gives 182, and tolerance 1 admits a
// render one level off.
INSTANTIATE_TEST_SUITE_P(Samples, Fidelity, ::testing::ValuesIn(kSampleCases));

// The route table runs as Routes/Fidelity, in the same binary and against its own freshly built
// fixtures.
INSTANTIATE_TEST_SUITE_P(Routes, Fidelity, ::testing::ValuesIn(kCases));

} // namespace
