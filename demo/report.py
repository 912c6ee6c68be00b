"""What the demo prints, kept as one page too: `report.html`, a page of its own (the pictures
are embedded in it) with every step's lines, its tables and its pictures, to be read in a
browser without the terminal or a network."""

import base64
import html

REPORT = "report.html"
STYLE = """
body { font-family: sans-serif; max-width: 1000px; margin: 2em auto; color: #282828; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
p { margin: 0.3em 0; }
table { border-collapse: collapse; margin: 0.6em 0; }
th, td { padding: 0.15em 0.8em; border-bottom: 1px solid #ddd; }
th { text-align: left; } td.number { text-align: right; font-variant-numeric: tabular-nums; }
.note { color: #666; font-size: 0.9em; }
pre { background: #f6f6f6; padding: 0.6em; }
img { max-width: 100%; border: 1px solid #ddd; margin: 0.6em 0; }
"""


def paragraph(text, kind=None):
    return f'<p class="{kind}">{html.escape(text)}</p>' if kind else f"<p>{html.escape(text)}</p>"


def cell(text, numeric):
    return f'<td class="number">{html.escape(text)}</td>' if numeric else f"<td>{html.escape(text)}</td>"


class Transcript:
    """The demo's output: every line is printed and kept for the page, in its step."""

    def __init__(self):
        self.title = None
        self.sections = []  # (heading, [html blocks])

    def heading(self, text):
        print(text)
        self.title = text

    def section(self, text):
        print(f"\n{text}")
        self.sections.append((text, []))

    def _block(self, block):
        if not self.sections:
            self.sections.append((None, []))
        self.sections[-1][1].append(block)

    def say(self, text):
        print(f"  {text}")
        self._block(paragraph(text))

    def lines(self, lines):
        """Lines shown as they are (an e-mail)."""
        for line in lines:
            print(f"    {line}".rstrip())
        self._block(f"<pre>{html.escape(chr(10).join(lines))}</pre>")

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
        head = "".join(f"<th>{html.escape(h)}</th>" for h in header)
        body = []
        for r in rows:
            if len(r) < len(header):
                cells = [f'<td colspan="{len(header) - len(r) + 1}">{html.escape(r[-1])}</td>']
                cells[:0] = [cell(c, n) for c, n in zip(r[:-1], numeric)]
            else:
                cells = [cell(c, n) for c, n in zip(r, numeric)]
            body.append(f"<tr>{''.join(cells)}</tr>")
        self._block(
            f"<table><thead><tr>{head}</tr></thead><tbody>{''.join(body)}</tbody></table>"
            + "".join(paragraph(n, "note") for n in notes)
        )

    def image(self, path, alt):
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        self._block(f'<img alt="{html.escape(alt)}" src="data:image/png;base64,{data}">')

    def write(self, path):
        parts = [
            "<!DOCTYPE html>",
            '<html lang="en"><head><meta charset="utf-8">',
            f"<title>{html.escape(self.title or 'Belvane demo')}</title>",
            f"<style>{STYLE}</style>",
            "</head><body>",
            f"<h1>{html.escape(self.title or '')}</h1>",
        ]
        for heading, blocks in self.sections:
            if heading:
                parts.append(f"<h2>{html.escape(heading)}</h2>")
            parts.extend(blocks)
        parts.append("</body></html>")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(parts) + "\n")
