#!/usr/bin/env python3
"""make-seeds.py OUTDIR [--large PAGES] -- PDF files for the fuzz targets and the
hostile-file tests, made with the standard library (plus qpdf, when installed,
for the encrypted, linearized and object-stream variants).

OUTDIR receives:
  base.pdf             3 text pages sharing one image (the base of the damaged files)
  broken-NN-*.pdf      20 damaged variants of base.pdf (truncated, bad xref, garbage ...)
  annots.pdf           every annotation type, with and without appearance streams,
                       a text box naming its arrow in /Subj, a rotated second page
  hostile.pdf          JavaScript (open action, name tree, page and field actions)
                       and launch actions that must never run
  boxes.pdf            huge, inverted, zero-size and offset media boxes
  shared.pdf           pages sharing one content stream and one resource dictionary
  updated.pdf          base.pdf plus an incremental update already appended
  markdown-images.pdf  a markdown box whose source names local files, a device and raw HTML
  huge-font-box.pdf    a text box with a 5000-point font in a 4-point box, 100,000 characters
  tiny-page.pdf        a first page 1 point wide
  nested-forms.pdf     forms drawing forms, 16 times each, 12 deep (16^12 drawings)
  linearized.pdf, objstreams.pdf, encrypted-user.pdf (user password "secret"),
  encrypted-owner.pdf (owner password only)       -- only when qpdf is installed
With --large N only large.pdf is written: N pages sharing one content stream.
"""
import os
import random
import shutil
import subprocess
import sys
import zlib

A4W, A4H = 595, 842


class PDF:
    """Writes objects as they come and the xref table at the end."""

    def __init__(self, path=None):
        self.path = path
        self.parts = [b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n']
        self.size = len(self.parts[0])
        self.offsets = {}
        self.next = 1

    def alloc(self):
        n = self.next
        self.next += 1
        return n

    def raw(self, data):
        self.parts.append(data)
        self.size += len(data)

    def obj(self, n, body):
        if isinstance(body, str):
            body = body.encode('latin-1')
        self.offsets[n] = self.size
        self.raw(b'%d 0 obj\n' % n + body + b'\nendobj\n')

    def stream(self, n, data, extra='', compress=True):
        if isinstance(data, str):
            data = data.encode('latin-1')
        if compress:
            data = zlib.compress(data, 6)
            extra = '/Filter /FlateDecode ' + extra
        self.obj(n, ('<< /Length %d %s>>\nstream\n' % (len(data), extra)).encode('latin-1') +
                 data + b'\nendstream')

    def finish(self, root, extra=''):
        x = self.size
        out = [b'xref\n0 %d\n' % self.next, b'0000000000 65535 f \n']
        for i in range(1, self.next):
            if i in self.offsets:
                out.append(b'%010d 00000 n \n' % self.offsets[i])
            else:
                out.append(b'0000000000 00001 f \n')
        out.append(('trailer\n<< /Size %d /Root %d 0 R%s /ID [<51756972> <51756972>] >>\n'
                    'startxref\n%d\n%%%%EOF\n' % (self.next, root, extra, x)).encode('latin-1'))
        self.raw(b''.join(out))
        data = b''.join(self.parts)
        if self.path:
            with open(self.path, 'wb') as f:
                f.write(data)
        return data


def text_content(rng, n):
    lines = ['BT /F1 11 Tf 72 770 Td 14 TL']
    for _ in range(30):
        words = ' '.join(rng.choice(['harbour', 'council', 'river', 'measure', 'evening', 'the',
                                     'of', 'and', 'station']) for _ in range(9))
        lines.append('(%s) Tj T*' % words)
    lines.append('ET BT /F1 9 Tf 290 40 Td (%d) Tj ET' % n)
    lines.append('q 100 0 0 100 440 700 cm /Im1 Do Q')
    return '\n'.join(lines)


def base_doc(path):
    rng = random.Random(99)
    pdf = PDF(path)
    cat, pages, font, img = pdf.alloc(), pdf.alloc(), pdf.alloc(), pdf.alloc()
    pdf.obj(font, '<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>')
    pdf.stream(img, bytes((x * 4 & 255, y * 4 & 255, 128)[c] for y in range(64) for x in range(64)
                          for c in range(3)),
               '/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB '
               '/BitsPerComponent 8 ')
    kids = [pdf.alloc() for _ in range(3)]
    for i, p in enumerate(kids):
        cs = pdf.alloc()
        pdf.stream(cs, text_content(rng, i + 1))
        pdf.obj(p, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R '
                '/Resources << /Font << /F1 %d 0 R >> /XObject << /Im1 %d 0 R >> >> >>'
                % (pages, A4W, A4H, cs, font, img))
    pdf.obj(pages, '<< /Type /Pages /Kids [%s] /Count 3 >>' % ' '.join('%d 0 R' % k for k in kids))
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    return pdf.finish(cat)


def broken_variants(d, outdir):
    n = len(d)
    rng = random.Random(4242)
    sx = d.rindex(b'startxref')
    xref = d.rindex(b'\nxref\n') + 1
    trailer = d.rindex(b'trailer')
    s1 = d.index(b'stream\n', d.index(b'/Filter /FlateDecode')) + 7
    cstream = d.index(b'stream\n', d.index(b'/Filter /FlateDecode', s1)) + 7

    def garble(buf, at, k):
        b = bytearray(buf)
        b[at:at + k] = rng.randbytes(k)
        return bytes(b)

    def xref_map(f):
        lines = d[xref:].split(b'\n')
        for i, ln in enumerate(lines):
            if len(ln) == 19 and ln.endswith(b' n '):
                lines[i] = b'%010d' % f(int(ln[:10])) + ln[10:]
        return d[:xref] + b'\n'.join(lines)

    import re
    m = re.search(rb'/Length (\d+)', d[cstream - 200:cstream])
    lenpos = cstream - 200 + m.start(1)
    lenval = int(m.group(1))

    def length(v):
        return d[:lenpos] + str(v).encode().rjust(len(m.group(1))) + d[lenpos + len(m.group(1)):]

    variants = [
        ('empty', b''),
        ('header-only', d[:16]),
        ('trunc-10pct', d[:n // 10]),
        ('trunc-50pct', d[:n // 2]),
        ('trunc-90pct', d[:n * 9 // 10]),
        ('trunc-in-xref', d[:xref + 60]),
        ('no-startxref', d[:sx]),
        ('no-eof', d[:d.rindex(b'%%EOF')]),
        ('xref-offsets-shifted', xref_map(lambda o: o + 7)),
        ('xref-offsets-zero', xref_map(lambda o: 0)),
        ('startxref-past-eof', d[:sx] + b'startxref\n99999999\n%%EOF\n'),
        ('startxref-mid-object', d[:sx] + b'startxref\n%d\n%%%%EOF\n' % (n // 3)),
        ('garbage-in-content-stream', garble(d, cstream + 20, 64)),
        ('garbage-in-image-stream', garble(d, s1 + 30, 200)),
        ('length-too-long', length(lenval + 500)),
        ('length-too-short', length(lenval // 2)),
        ('no-trailer', d[:trailer] + d[sx:]),
        ('trailer-no-root', d[:trailer] + d[trailer:].replace(b'/Root 1 0 R', b'/Rxxx 1 0 R')),
        ('no-xref-table', d[:xref] + d[sx:]),
        ('garbage-blocks', garble(garble(garble(d, n // 5, 300), n // 2, 300), n * 4 // 5, 300)),
    ]
    for i, (name, data) in enumerate(variants):
        with open(os.path.join(outdir, 'broken-%02d-%s.pdf' % (i + 1, name)), 'wb') as f:
            f.write(data)


def font_and_pages(pdf):
    cat, pages, font = pdf.alloc(), pdf.alloc(), pdf.alloc()
    pdf.obj(font, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>')
    return cat, pages, font


def annots_doc(path):
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    p1, p2 = pdf.alloc(), pdf.alloc()
    ap = pdf.alloc()
    pdf.stream(ap, '0 0 1 rg 0 0 40 20 re f', '/Type /XObject /Subtype /Form /BBox [0 0 40 20] ')
    popup = pdf.alloc()
    attach = pdf.alloc()
    pdf.stream(attach, 'attached bytes', '/Type /EmbeddedFile ')
    line = pdf.alloc()
    box = pdf.alloc()
    entries = [
        '/Subtype /Text /Rect [20 800 40 820] /Contents (a note) /Open true /Popup %d 0 R' % popup,
        '/Subtype /Link /Rect [60 800 160 820] /A << /S /URI /URI (https://example.com/) >>',
        '/Subtype /FreeText /Rect [200 700 400 760] /Contents (text box \\(with arrow\\)) '
        '/DA (/Helv 12 Tf 0 0 1 rg) /C [1 1 0.8] /Subj (%d)' % line,
        '/Subtype /Line /Rect [90 640 210 720] /L [100 650 200 710] /LE [/Circle /Circle] '
        '/C [1 0 0] /BS << /W 2 >>',
        '/Subtype /Square /Rect [50 500 150 560] /C [0 1 0] /IC [0 0 1] /AP << /N %d 0 R >>' % ap,
        '/Subtype /Circle /Rect [200 500 300 560] /C [0 0 1] /BS << /W 3 /S /D /D [3 2] >>',
        '/Subtype /Polygon /Rect [320 480 450 580] /Vertices [330 490 440 490 385 570] /C [1 0 1]',
        '/Subtype /PolyLine /Rect [460 480 580 580] /Vertices [470 490 520 570 570 490] /C [0 1 1]',
        '/Subtype /Highlight /Rect [70 420 300 440] /QuadPoints [72 438 298 438 72 422 298 422] '
        '/C [1 1 0] /Contents (marked)',
        '/Subtype /Underline /Rect [70 390 300 410] /QuadPoints [72 408 298 408 72 392 298 392]',
        '/Subtype /Squiggly /Rect [70 360 300 380] /QuadPoints [72 378 298 378 72 362 298 362]',
        '/Subtype /StrikeOut /Rect [70 330 300 350] /QuadPoints [72 348 298 348 72 332 298 332]',
        '/Subtype /Stamp /Rect [320 300 460 350] /Name /Approved',
        '/Subtype /Caret /Rect [480 300 500 320]',
        '/Subtype /Ink /Rect [50 150 250 300] /InkList [[60 160 100 250 150 200] [200 160 240 290]] '
        '/C [0 0 0] /BS << /W 4 >>',
        '/Subtype /FileAttachment /Rect [300 200 320 220] /FS << /F (a.txt) '
        '/EF << /F %d 0 R >> >>' % attach,
        '/Subtype /Sound /Rect [340 200 360 220]',
        '/Subtype /Movie /Rect [380 200 400 220]',
        '/Subtype /Screen /Rect [420 200 440 220]',
        '/Subtype /Widget /Rect [60 80 200 110] /FT /Tx /T (field) /V (value) /DA (/Helv 10 Tf 0 g)',
        '/Subtype /PrinterMark /Rect [0 0 10 10]',
        '/Subtype /TrapNet /Rect [10 0 20 10]',
        '/Subtype /Watermark /Rect [20 0 30 10]',
        '/Subtype /3D /Rect [30 0 40 10]',
        '/Subtype /Redact /Rect [220 80 300 110] /QuadPoints [220 110 300 110 220 80 300 80]',
        '/Subtype /Unknown /Rect [310 80 330 100]',
    ]
    nums = []
    for s in entries:
        n = line if '/Subtype /Line' in s else (box if '/Subtype /FreeText' in s else pdf.alloc())
        pdf.obj(n, '<< /Type /Annot %s /P %d 0 R /NM (a%d) /F 4 >>' % (s, p1, n))
        nums.append(n)
    pdf.obj(popup, '<< /Type /Annot /Subtype /Popup /Rect [40 700 200 800] /Parent %d 0 R >>'
            % nums[0])
    acro = pdf.alloc()
    pdf.obj(acro, '<< /Fields [%d 0 R] /DA (/Helv 0 Tf 0 g) >>' % nums[-7])
    cs = pdf.alloc()
    pdf.stream(cs, 'BT /F1 14 Tf 72 780 Td (Every annotation type) Tj ET')
    pdf.obj(p1, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R '
            '/Resources << /Font << /F1 %d 0 R >> >> /Annots [%s %d 0 R] >>'
            % (pages, A4W, A4H, cs, font, ' '.join('%d 0 R' % n for n in nums), popup))
    a2 = [pdf.alloc() for _ in range(3)]
    pdf.obj(a2[0], '<< /Type /Annot /Subtype /FreeText /Rect [100 100 300 160] /Contents (rotated) '
            '/DA (/Helv 10 Tf 0 g) /P %d 0 R >>' % p2)
    pdf.obj(a2[1], '<< /Type /Annot /Subtype /Ink /Rect [0 0 100 100] /InkList [[10 10 90 90]] >>')
    pdf.obj(a2[2], '<< /Type /Annot /Subtype /Line /Rect [0 0 1 1] /L [1e30 -1e30 0 0] >>')
    pdf.obj(p2, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Rotate 90 /Resources << >> '
            '/Annots [%s 9999 0 R null] >>' % (pages, A4W, A4H, ' '.join('%d 0 R' % n for n in a2)))
    pdf.obj(pages, '<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 2 >>' % (p1, p2))
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R /AcroForm %d 0 R >>' % (pages, acro))
    pdf.finish(cat)


def hostile_doc(path, marker):
    """Actions that would create `marker` if anything ran them."""
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    js = "app.alert('ran'); this.exportDataObject({cName: 'x', nLaunch: 2});"
    launch = '<< /S /Launch /F (/bin/touch) /Win << /F (cmd.exe) /P (/c echo > %s) >> ' \
             '/Unix << /F (/bin/touch) /P (%s) >> >>' % (marker, marker)
    jsaction = '<< /S /JavaScript /JS (%s) >>' % js
    p1 = pdf.alloc()
    link, widget, jsname = pdf.alloc(), pdf.alloc(), pdf.alloc()
    pdf.obj(link, '<< /Type /Annot /Subtype /Link /Rect [50 700 300 740] /A %s >>' % launch)
    pdf.obj(widget, '<< /Type /Annot /Subtype /Widget /Rect [50 600 300 640] /FT /Tx /T (f) '
            '/V (1) /DA (/Helv 10 Tf 0 g) /AA << /K %s /F %s /V %s /C %s /Fo %s >> >>'
            % ((jsaction,) * 5))
    pdf.obj(jsname, '<< /Names [(startup) %s] >>' % jsaction)
    cs = pdf.alloc()
    pdf.stream(cs, 'BT /F1 14 Tf 72 780 Td (Actions that must never run) Tj ET')
    pdf.obj(p1, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R '
            '/Resources << /Font << /F1 %d 0 R >> >> /Annots [%d 0 R %d 0 R] '
            '/AA << /O %s /C %s >> >>' % (pages, A4W, A4H, cs, font, link, widget, launch, jsaction))
    pdf.obj(pages, '<< /Type /Pages /Kids [%d 0 R] /Count 1 >>' % p1)
    acro = pdf.alloc()
    pdf.obj(acro, '<< /Fields [%d 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) >>' % widget)
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R /OpenAction %s /AA << /WC %s /DP %s >> '
            '/Names << /JavaScript %d 0 R >> /AcroForm %d 0 R >>'
            % (pages, jsaction, launch, jsaction, jsname, acro))
    pdf.finish(cat)


def boxes_doc(path):
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    boxes = ['[0 0 1e7 1e7]', '[595 842 0 0]', '[0 0 0 0]', '[100 100 100 500]',
             '[-3000 -3000 -2405 -2158]', '[0 0 14400 14400]', '[0 0 1e38 1]', '[0 0 3 3]',
             '[(a) 0 1 2]', '[0 0 595]']
    kids = []
    cs = pdf.alloc()
    pdf.stream(cs, '0 0 1 RG 5 w 0 0 m 595 842 l S')
    for b in boxes:
        p = pdf.alloc()
        kids.append(p)
        # Every other page also has a crop box.
        crop = '/CropBox [0 0 595 842]' if len(kids) % 2 else ''
        pdf.obj(p, '<< /Type /Page /Parent %d 0 R /MediaBox %s %s /Contents %d 0 R >>'
                % (pages, b, crop, cs))
    pdf.obj(pages, '<< /Type /Pages /Kids [%s] /Count %d >>'
            % (' '.join('%d 0 R' % k for k in kids), len(kids)))
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    pdf.finish(cat)


def shared_doc(path):
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    cs, res = pdf.alloc(), pdf.alloc()
    pdf.stream(cs, 'BT /F1 30 Tf 100 400 Td (shared content) Tj ET')
    pdf.obj(res, '<< /Font << /F1 %d 0 R >> >>' % font)
    kids = [pdf.alloc() for _ in range(4)]
    for k in kids:
        pdf.obj(k, '<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>' % (pages, cs))
    # Media box and resources inherited from the page tree.
    pdf.obj(pages, '<< /Type /Pages /Kids [%s] /Count 4 /MediaBox [0 0 %d %d] /Resources %d 0 R >>'
            % (' '.join('%d 0 R' % k for k in kids), A4W, A4H, res))
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    pdf.finish(cat)


def updated_doc(base, path):
    """base plus one incremental update that replaces page 1's content."""
    prev = base.rindex(b'startxref')
    prev_off = int(base[prev:].split()[1])
    size = int(base[base.rindex(b'/Size'):].split()[1])
    body = b'q 1 0 0 rg 50 50 200 200 re f Q'
    at = len(base)
    upd = b'%d 0 obj\n<< /Length %d >>\nstream\n' % (size, len(body)) + body + b'\nendstream\nendobj\n'
    # Page objects of base_doc are 5, 6 and 7; page 1's content is 8.
    page = (b'5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [8 0 R %d 0 R] '
            b'/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> >>\nendobj\n' % size)
    page_at = at + len(upd)
    xref_at = page_at + len(page)
    xref = (b'xref\n5 1\n%010d 00000 n \n%d 1\n%010d 00000 n \n' % (page_at, size, at) +
            b'trailer\n<< /Size %d /Root 1 0 R /Prev %d /ID [<51756972> <51756972>] >>\n'
            b'startxref\n%d\n%%%%EOF\n' % (size + 1, prev_off, xref_at))
    with open(path, 'wb') as f:
        f.write(base + upd + page + xref)


def dangling_encrypt_doc(path):
    """A trailer whose /Encrypt names an object the file does not have.

    Readers take the file as unencrypted; the first object a writer adds
    takes that number, and the written file then names it as its encryption
    dictionary (found by fuzzing).
    """
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    page, cs = pdf.alloc(), pdf.alloc()
    pdf.stream(cs, 'BT /F1 24 Tf 72 700 Td (dangling encryption entry) Tj ET')
    pdf.obj(page, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R '
            '/Resources << /Font << /F1 %d 0 R >> >> >>' % (pages, A4W, A4H, cs, font))
    pdf.obj(pages, '<< /Type /Pages /Kids [%d 0 R] /Count 1 >>' % page)
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    pdf.finish(cat, ' /Encrypt %d 0 R' % pdf.next)


def one_page(pdf, cat, pages, font, content, annots=''):
    page, cs = pdf.alloc(), pdf.alloc()
    pdf.stream(cs, content)
    pdf.obj(page, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R '
            '/Resources << /Font << /F1 %d 0 R >> >> %s >>' % (pages, A4W, A4H, cs, font, annots))
    pdf.obj(pages, '<< /Type /Pages /Kids [%d 0 R] /Count 1 >>' % page)
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    return page


def markdown_images_doc(path):
    """A markdown box (this program's private mark) whose source names
    pictures: rendering it again must read none of them."""
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    box, ap = pdf.alloc(), pdf.alloc()
    pdf.stream(ap, 'q 1 g 0 0 200 60 re f Q', '/Type /XObject /Subtype /Form /BBox [0 0 200 60] ')
    source = ('# Pictures\n\n![system file](file:///etc/hostname) ![device](/dev/zero) '
              '![relative](pic.png) ![absolute](/tmp/pic.png)\n\n<img src="/etc/hostname">\n')
    page = one_page(pdf, cat, pages, font, 'BT /F1 14 Tf 72 780 Td (A markdown box) Tj ET',
                    '/Annots [%d 0 R]' % box)
    pdf.obj(box, '<< /Type /Annot /Subtype /FreeText /Rect [100 600 300 660] /Contents (%s) '
            '/DA (/Helv 12 Tf 0 g) /QuirnMarkdown true /AP << /N %d 0 R >> /P %d 0 R /F 4 >>'
            % (source.replace('\n', '\\n'), ap, page))
    pdf.finish(cat)


def huge_font_box_doc(path):
    """A text box with this program's look (so a move rewrites it), a
    5000-point font in a 4-point box and 100,000 characters: one long word,
    then short ones."""
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    box, ap = pdf.alloc(), pdf.alloc()
    pdf.stream(ap, 'q 0 0 1 RG 0 0 4 4 re S Q',
               '/Type /XObject /Subtype /Form /BBox [0 0 4 4] /QuirnBoxBorder [0 0 1] ')
    text = 'x' * 50000 + ' ' + ' '.join(['ab'] * 16666)
    page = one_page(pdf, cat, pages, font, 'BT /F1 14 Tf 72 780 Td (A tiny box) Tj ET',
                    '/Annots [%d 0 R]' % box)
    pdf.obj(box, '<< /Type /Annot /Subtype /FreeText /Rect [100 700 104 704] /Contents (%s) '
            '/DA (/Helv 5000 Tf 0 g) /C [1 1 1] /BS << /W 1 >> /AP << /N %d 0 R >> /P %d 0 R '
            '/F 4 >>' % (text, ap, page))
    pdf.finish(cat)


def tiny_page_doc(path):
    """A first page 1 point wide: fitting its width asks for a zoom near 1000."""
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    cs = pdf.alloc()
    pdf.stream(cs, '0 0 1 rg 0 0 1 842 re f')
    kids = [pdf.alloc(), pdf.alloc()]
    for k, width in zip(kids, (1, A4W)):
        pdf.obj(k, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>'
                % (pages, width, A4H, cs))
    pdf.obj(pages, '<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 2 >>' % tuple(kids))
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    pdf.finish(cat)


def nested_forms_doc(path, depth=12, fanout=16):
    """Each form draws the one below it `fanout` times: drawing the page
    would take fanout^depth steps."""
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    forms = [pdf.alloc() for _ in range(depth + 1)]
    pdf.stream(forms[0], '0 0 1 rg 0 0 1 1 re f',
               '/Type /XObject /Subtype /Form /BBox [0 0 1 1] ')
    for level in range(1, depth + 1):
        body = ' '.join('q 1 0 0 1 %d 0 cm /F Do Q' % (i % 2) for i in range(fanout))
        pdf.stream(forms[level], body, '/Type /XObject /Subtype /Form /BBox [0 0 %d %d] '
                   '/Resources << /XObject << /F %d 0 R >> >> ' % (A4W, A4H, forms[level - 1]))
    page, cs = pdf.alloc(), pdf.alloc()
    pdf.stream(cs, 'q 100 0 0 100 50 50 cm /Top Do Q')
    pdf.obj(page, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R '
            '/Resources << /XObject << /Top %d 0 R >> >> >>' % (pages, A4W, A4H, cs, forms[-1]))
    pdf.obj(pages, '<< /Type /Pages /Kids [%d 0 R] /Count 1 >>' % page)
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    pdf.finish(cat)


def large_doc(path, count):
    pdf = PDF(path)
    cat, pages, font = font_and_pages(pdf)
    cs = pdf.alloc()
    pdf.stream(cs, 'BT /F1 24 Tf 72 700 Td (one of many pages) Tj ET')
    res = pdf.alloc()
    pdf.obj(res, '<< /Font << /F1 %d 0 R >> >>' % font)
    kids = [pdf.alloc() for _ in range(count)]
    fanout = 100
    nodes = []
    for i in range(0, count, fanout):
        node = pdf.alloc()
        grp = kids[i:i + fanout]
        nodes.append(node)
        pdf.obj(node, '<< /Type /Pages /Parent %d 0 R /Kids [%s] /Count %d >>'
                % (pages, ' '.join('%d 0 R' % k for k in grp), len(grp)))
        for k in grp:
            pdf.obj(k, '<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>' % (node, cs))
    pdf.obj(pages, '<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 %d %d] /Resources %d 0 R >>'
            % (' '.join('%d 0 R' % n for n in nodes), count, A4W, A4H, res))
    pdf.obj(cat, '<< /Type /Catalog /Pages %d 0 R >>' % pages)
    pdf.finish(cat)


def qpdf_variants(out):
    qpdf = shutil.which('qpdf')
    if not qpdf:
        return
    base = os.path.join(out, 'base.pdf')
    runs = [
        ('linearized.pdf', ['--linearize', base]),
        ('objstreams.pdf', ['--object-streams=generate', os.path.join(out, 'annots.pdf')]),
        ('encrypted-user.pdf', ['--encrypt', 'secret', 'owner', '256', '--', base]),
        ('encrypted-owner.pdf', ['--encrypt', '', 'owner', '256', '--', base]),
    ]
    for name, args in runs:
        subprocess.run([qpdf] + args + [os.path.join(out, name)], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Encrypted and in need of repair: the repair decrypts the encryption
    # dictionary's own strings, so a file written from it would not open.
    owner = os.path.join(out, 'encrypted-owner.pdf')
    if os.path.exists(owner):
        with open(owner, 'rb') as f:
            data = f.read()
        at = data.rindex(b'startxref')
        with open(os.path.join(out, 'encrypted-repaired.pdf'), 'wb') as f:
            f.write(data[:at] + b'startxref\n12\n%%EOF\n')


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    out = args[0]
    os.makedirs(out, exist_ok=True)
    if len(args) == 3 and args[1] == '--large':
        large_doc(os.path.join(out, 'large.pdf'), int(args[2]))
        return
    base = base_doc(os.path.join(out, 'base.pdf'))
    broken_variants(base, out)
    annots_doc(os.path.join(out, 'annots.pdf'))
    hostile_doc(os.path.join(out, 'hostile.pdf'), os.path.join(out, 'ACTION-RAN'))
    boxes_doc(os.path.join(out, 'boxes.pdf'))
    shared_doc(os.path.join(out, 'shared.pdf'))
    updated_doc(base, os.path.join(out, 'updated.pdf'))
    dangling_encrypt_doc(os.path.join(out, 'dangling-encrypt.pdf'))
    markdown_images_doc(os.path.join(out, 'markdown-images.pdf'))
    huge_font_box_doc(os.path.join(out, 'huge-font-box.pdf'))
    tiny_page_doc(os.path.join(out, 'tiny-page.pdf'))
    nested_forms_doc(os.path.join(out, 'nested-forms.pdf'))
    qpdf_variants(out)


if __name__ == '__main__':
    main()
