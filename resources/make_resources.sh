#!/usr/bin/env bash
# Draws the selector calibration pictures and writes the placeholder manuals.
# Run from anywhere; writes next to this script. Needs ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")"
FONT=/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf
[ -f "$FONT" ] || FONT=DejaVu-Sans-Bold

# picture OUT HIGHLIGHT-ANGLE CAPTION: a selector dial with the lever between two marks.
picture() {
  local out=$1 angle=$2 caption=$3
  # lever end point on a circle of radius 34 around (90, 58)
  local x y
  x=$(/usr/bin/python3 -c "import math;print(round(90+34*math.cos(math.radians($angle))))")
  y=$(/usr/bin/python3 -c "import math;print(round(58-34*math.sin(math.radians($angle))))")
  convert -size 180x110 xc:'#f4f4f4' \
    -fill none -stroke '#505050' -strokewidth 3 -draw "circle 90,58 90,20" \
    -fill '#505050' -stroke none -draw "circle 90,58 94,58" \
    -stroke '#c00000' -strokewidth 5 -draw "line 90,58 $x,$y" \
    -stroke none -fill '#202020' -font "$FONT" -pointsize 12 \
    -draw "text 8,30 'SAFE'" -draw "text 74,14 'SEMI'" -draw "text 138,30 'AUTO'" \
    -fill '#c00000' -pointsize 11 -gravity south -draw "text 0,4 '$caption'" \
    -depth 8 -strip "$out"
}
picture sel_safe_semi.png 135 'between SAFE and SEMI'
picture sel_semi_auto.png 45 'between SEMI and AUTO'

# Minimal one-page PDFs with a line of text.
/usr/bin/python3 - <<'PY'
def pdf(path, title):
    text = "(%s - placeholder manual) Tj" % title
    stream = "BT /F1 18 Tf 72 720 Td %s ET" % text
    objs = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (i, o)).encode("ascii")
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode("ascii")
    for off in offsets:
        out += ("%010d 00000 n \n" % off).encode("ascii")
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)).encode("ascii")
    with open(path, "wb") as f:
        f.write(out)

pdf("manuals/karvo-en.pdf", "KARVO")
pdf("manuals/USB-Dromo_Manual_20161124.pdf", "USB-Dromo")
pdf("manuals/QMR_Manual_20161124.pdf", "Vantrell Programming Card")
PY
