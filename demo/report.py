"""What the demo prints, kept as one page too: `report.html`, a page of its own (the pictures
are embedded in it) with every step's lines, its tables and its pictures, to be read in a
browser without the terminal or a network, on a phone as on a desktop: the page is as wide as
the screen, a table or an e-mail wider than that scrolls inside its own box, a figure keeps its
unit on its line, and the files the demo wrote beside the page are links to them."""

import base64
import html
import re

REPORT = "report.html"
STYLE = """
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { font-family: sans-serif; line-height: 1.4; max-width: 74rem; margin: 1.5rem auto; padding: 0 1rem;
  color: #282828; overflow-wrap: break-word; }
h1 { font-size: 1.35em; } h2 { font-size: 1.1em; margin-top: 1.6em; }
p { margin: 0.35em 0; }
.headline { background: #eef3fb; border-left: 4px solid #1f4e9c; padding: 0.6em 0.8em; margin: 0.8em 0; }
.headline p { margin: 0.2em 0; } .headline p:first-child { font-size: 1.05em; }
.scroll { overflow-x: auto; margin: 0.6em 0; max-width: 100%; }
table { border-collapse: collapse; }
th, td { padding: 0.2em 0.7em; border-bottom: 1px solid #ddd; white-space: nowrap; }
th { text-align: left; vertical-align: bottom; } td.number { text-align: right; font-variant-numeric: tabular-nums; }
.note { color: #555; font-size: 0.9em; } .under { padding-left: 1.2em; }
pre { background: #f6f6f6; padding: 0.6em; overflow-x: auto; max-width: 100%; box-sizing: border-box; }
img { display: block; max-width: 100%; height: auto; border: 1px solid #ddd; margin: 0.6em 0; }
a { overflow-wrap: anywhere; }
"""


class Transcript:
    """The demo's output: every line is printed and kept for the page, in its step."""

    def __init__(self, units=("%",)):
        self.title = None
        self.headline = []  # html blocks shown first, under the title
        self.sections = []  # (heading, [html blocks])
        # A figure and its unit stay on one line of the page.
        self._unit = re.compile(r"(?<=\d) (?=(?:" + "|".join(re.escape(u) for u in units) + r")(?!\w))")

    def text(self, text, links=None):
        """`text` as html: escaped, each figure joined to its unit, and each name in `links` a link
        to its href."""
        pieces, rest = [], text
        for shown, href in (links or {}).items():
            before, found, after = rest.partition(shown)
            if not found:
                continue
            pieces.append(self._escaped(before))
            pieces.append(f'<a href="{html.escape(href)}">{self._escaped(shown)}</a>')
            rest = after
        pieces.append(self._escaped(rest))
        return "".join(pieces)

    def _escaped(self, text):
        return self._unit.sub("\u00a0", html.escape(text))

    def paragraph(self, text, kind=None, links=None):
        return f'<p class="{kind}">{self.text(text, links)}</p>' if kind else f"<p>{self.text(text, links)}</p>"

    def cell(self, text, numeric, span=1):
        attributes = (' class="number"' if numeric else "") + (f' colspan="{span}"' if span > 1 else "")
        return f"<td{attributes}>{self.text(text)}</td>"

    def heading(self, text):
        print(text)
        self.title = text

    def lead(self, lines):
        """Lines that open the report: printed under the title, and shown first on the page."""
        for line in lines:
            print(f"  {line}")
        self.headline.append("".join(self.paragraph(line) for line in lines))

    def section(self, text):
        print(f"\n{text}")
        self.sections.append((text, []))

    def _block(self, block):
        if not self.sections:
            self.sections.append((None, []))
        self.sections[-1][1].append(block)

    def say(self, text, links=None):
        """A line; `links` maps names in it (the files the demo wrote) to their hrefs from the page.
        A line indented under the one before is indented on the page too."""
        print(f"  {text}")
        under = text.startswith("  ")
        self._block(self.paragraph(text.lstrip(" "), "under" if under else None, links))

    def lines(self, lines):
        """Lines shown as they are (an e-mail)."""
        for line in lines:
            print(f"    {line}".rstrip())
        self._block(f"<pre>{self._escaped(chr(10).join(lines))}</pre>")

    def table(self, header, rows, printed=None, numeric=None, notes=()):
        """Rows of cells under a header, as a table on the page; on the terminal the lines
        `printed`, or the cells aligned. `numeric` says which columns hold figures (aligned
        right); the last cell of a shorter row spans the rest."""
        numeric = numeric or [False] + [True] * (len(header) - 1)
        if printed is None:
            widths = [
                max([len(header[i])] + [len(r[i]) for r in rows if len(r) == len(header)]) for i in range(len(header))
            ]

            def line(cells):
                if len(cells) < len(header):
                    return "   ".join(cells)
                return "   ".join(c.rjust(w) if n else c.ljust(w) for c, w, n in zip(cells, widths, numeric)).rstrip()

            printed = [line(header)] + [line(r) for r in rows]
        for text in list(printed) + list(notes):
            print(f"  {text}")
        head = "".join(f"<th>{self.text(h)}</th>" for h in header)
        body = []
        for r in rows:
            cells = [self.cell(c, n) for c, n in zip(r[:-1], numeric)]
            cells.append(self.cell(r[-1], numeric[len(r) - 1] and len(r) == len(header), len(header) - len(r) + 1))
            body.append(f"<tr>{''.join(cells)}</tr>")
        self._block(
            f'<div class="scroll"><table><thead><tr>{head}</tr></thead><tbody>{"".join(body)}</tbody></table></div>'
            + "".join(self.paragraph(n, "note") for n in notes)
        )

    def image(self, path, alt):
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        self._block(f'<img alt="{html.escape(alt)}" src="data:image/png;base64,{data}">')

    def write(self, path):
        parts = [
            "<!DOCTYPE html>",
            '<html lang="en"><head><meta charset="utf-8">',
            '<meta name="viewport" content="width=device-width, initial-scale=1">',
            f"<title>{html.escape(self.title or 'Belvane demo')}</title>",
            f"<style>{STYLE}</style>",
            "</head><body>",
            f"<h1>{html.escape(self.title or '')}</h1>",
        ]
        if self.headline:
            parts.append(f'<div class="headline">{"".join(self.headline)}</div>')
        for heading, blocks in self.sections:
            if heading:
                parts.append(f"<h2>{self.text(heading)}</h2>")
            parts.extend(blocks)
        parts.append("</body></html>")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(parts) + "\n")
