#!/usr/bin/env python3
# Run in ifviewer/icons to write the artwork again.
# Writes the viewer's interface-type artwork: a dark pictogram and a short label, on a
# transparent ground so the status square shows through.
ink = "#14202c"
def plug():
    return (f'<rect x="9" y="4" width="14" height="13" rx="1.5" fill="none" stroke="{ink}" stroke-width="2"/>'
            f'<rect x="12" y="17" width="8" height="4" fill="{ink}"/>'
            + "".join(f'<rect x="{11+i*3}" y="6" width="1.6" height="5" fill="{ink}"/>' for i in range(4)))
def ring(double=False, dots=4):
    s = f'<circle cx="16" cy="12" r="8" fill="none" stroke="{ink}" stroke-width="2"/>'
    if double:
        s += f'<circle cx="16" cy="12" r="4.5" fill="none" stroke="{ink}" stroke-width="1.6"/>'
    import math
    for i in range(dots):
        a = 2*math.pi*i/dots - math.pi/2
        s += f'<circle cx="{16+8*math.cos(a):.1f}" cy="{12+8*math.sin(a):.1f}" r="2" fill="{ink}"/>'
    return s
def star():
    import math
    pts = []
    for i in range(10):
        r = 9 if i % 2 == 0 else 4
        a = math.pi*i/5 - math.pi/2
        pts.append(f"{16+r*math.cos(a):.1f},{12+r*math.sin(a):.1f}")
    return f'<polygon points="{" ".join(pts)}" fill="none" stroke="{ink}" stroke-width="1.8" stroke-linejoin="round"/>'
def wave():
    return (f'<path d="M3 12 Q7 4 11 12 T19 12 T27 12" fill="none" stroke="{ink}" stroke-width="2.2"/>'
            f'<circle cx="3" cy="12" r="2" fill="{ink}"/><circle cx="29" cy="12" r="2" fill="{ink}"/>')
def square_wave():
    return f'<path d="M3 16 H8 V7 H13 V16 H18 V7 H23 V16 H29" fill="none" stroke="{ink}" stroke-width="2.2" stroke-linejoin="miter"/>'
def packet():
    return (f'<rect x="5" y="5" width="22" height="13" rx="2" fill="none" stroke="{ink}" stroke-width="2"/>'
            f'<path d="M8 9 H24 M8 13 H18" stroke="{ink}" stroke-width="1.8"/>')
def loop():
    return (f'<path d="M21 6 A8 7 0 1 0 24 13" fill="none" stroke="{ink}" stroke-width="2.4"/>'
            f'<polygon points="17,3 24,5 19,10" fill="{ink}"/>')
def link():
    return (f'<circle cx="7" cy="12" r="4" fill="none" stroke="{ink}" stroke-width="2"/>'
            f'<circle cx="25" cy="12" r="4" fill="none" stroke="{ink}" stroke-width="2"/>'
            f'<path d="M11 12 H21" stroke="{ink}" stroke-width="2.4"/>')
def bus():
    return (f'<path d="M3 8 H29" stroke="{ink}" stroke-width="2.4"/>'
            + "".join(f'<path d="M{x} 8 V15" stroke="{ink}" stroke-width="2"/><rect x="{x-3}" y="15" width="6" height="4" fill="{ink}"/>' for x in (8, 16, 24)))
def question():
    return (f'<rect x="7" y="3" width="18" height="18" rx="3" fill="none" stroke="{ink}" stroke-width="2"/>'
            f'<path d="M13 9 Q13 6 16 6 Q19 6 19 9 Q19 11 16 12 V14.5" fill="none" stroke="{ink}" stroke-width="2"/>'
            f'<circle cx="16" cy="17.5" r="1.4" fill="{ink}"/>')
icons = {
    136: (question, "OTHER"), 137: (question, "TYPE"), 139: (packet, "1822"), 140: (packet, "HDH"),
    172: (wave, "X.25"), 173: (wave, "877"), 141: (plug, "ETH"), 158: (plug, "8023"),
    142: (lambda: ring(dots=4), "TR"), 163: (star, "STAR"), 162: (lambda: ring(dots=3), "P10"),
    159: (lambda: ring(dots=6), "P80"), 171: (bus, "HYPER"), 147: (lambda: ring(True, 4), "FDDI"),
    169: (wave, "LAPB"), 168: (wave, "SDLC"), 166: (square_wave, "T-1"), 167: (square_wave, "E1"),
    164: (square_wave, "BRI"), 165: (square_wave, "PRI"), 149: (wave, "SER"), 148: (link, "PPP"),
    155: (loop, "LOOP"), 146: (plug, "3M"),
}
for n, (glyph, label) in icons.items():
    size = 7 if len(label) <= 4 else 6
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
           f'{glyph()}'
           f'<text x="16" y="30" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="{size}" '
           f'text-anchor="middle" fill="{ink}">{label}</text></svg>\n')
    open(f"iftype-{n}.svg", "w").write(svg)
# The program's own icon: three interface squares.
open("dovrik.svg", "w").write(
    '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
    '<rect x="1" y="1" width="30" height="30" rx="4" fill="#f2f2f2" stroke="#14202c" stroke-width="1.5"/>'
    '<rect x="4" y="6" width="7" height="7" fill="#00c000"/><rect x="12.5" y="6" width="7" height="7" fill="#ff9000"/>'
    '<rect x="21" y="6" width="7" height="7" fill="#e00000"/>'
    '<path d="M4 20 H28 M7.5 13 V20 M16 13 V20 M24.5 13 V20" stroke="#14202c" stroke-width="1.6"/>'
    '<rect x="12" y="20" width="8" height="7" rx="1" fill="#14202c"/></svg>\n')
with open("dovrik.qrc", "w") as q:
    q.write('<RCC>\n    <qresource prefix="/dovrik">\n')
    q.write('        <file>dovrik.svg</file>\n')
    for n in sorted(icons):
        q.write(f'        <file>iftype-{n}.svg</file>\n')
    q.write('    </qresource>\n</RCC>\n')
