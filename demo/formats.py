"""How the demo writes numbers for people: amounts with 2 decimals and the currency, chances
with 2 decimals, durations in h / min / s. The host's own texts (its record, its outcome, its
duration) are shown as the host made them."""


def money(value, currency):
    return f"{value:,.2f} {currency}"


def street_limit(value, currency):
    """The table's limit for one street; a table without one has an infinite limit."""
    return "no table limit" if value == float("inf") else f"table limit {money(value, currency)} a street"


def percent(value):
    return f"{value:.2f} %"


def count(value):
    return f"{value:,}"


def spins(value):
    return f"{count(value)} spin{'' if value == 1 else 's'}"


def duration(seconds):
    """Under a minute to the hundredth of a second; longer, in whole seconds."""
    if seconds == 0:
        return "0 s"
    if seconds < 60:
        return f"{seconds:.2f} s" if seconds >= 0.005 else "under 0.01 s"
    whole = round(seconds)
    minutes, s = divmod(whole, 60)
    hours, m = divmod(minutes, 60)
    if hours:
        return f"{hours} h {m:02d} min {s:02d} s"
    return f"{m} min {s:02d} s"


# A progression is shown whole up to this many multipliers; a longer one by its first ones.
SHOWN_MULTIPLIERS = 12


def multipliers(values, separator=","):
    """A progression's multipliers as the user typed them, or its first ones and their count."""
    values = list(values)
    if len(values) <= SHOWN_MULTIPLIERS:
        return separator.join(str(m) for m in values)
    return f"{separator.join(str(m) for m in values[:SHOWN_MULTIPLIERS])}{separator}... ({count(len(values))} in all)"


def typed(text):
    """A text the user typed, quoted; a long one by its start and its length."""
    limit = 4 * SHOWN_MULTIPLIERS
    return repr(text) if len(text) <= limit else f"{text[:limit]!r}... ({count(len(text))} characters)"
