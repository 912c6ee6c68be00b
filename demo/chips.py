"""The table's chips, and the two ways the host builds a stake from them: a combination of
chips clicked on every street ("Old way"), or a plan of chips clicked once per street and then
doubled with the table's double control, when that takes fewer clicks."""

CHIPS = (0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 100, 500)
_CHIP_CENTS = {chip: round(chip * 100) for chip in CHIPS}
SMALLEST = min(_CHIP_CENTS.values())

# The strategy's pauses after each click.
STREET_CLICK_SECONDS = 0.1
DOUBLE_CLICK_SECONDS = 0.2


def to_cents(amount):
    """Amounts come from the strategy rounded to 2 decimals; the account works in cents so
    that no float drift can creep into the totals it is compared by."""
    return round(amount * 100)


def chip_cents(chip):
    try:
        return _CHIP_CENTS[chip]
    except (KeyError, TypeError):
        raise ValueError(f"the table has no chip of value {chip!r}") from None


def combination(cents):
    """Chip value to count for a stake of `cents` on one street, largest chips first."""
    counts = {}
    rest = cents
    for chip in sorted(CHIPS, reverse=True):
        count, rest = divmod(rest, _CHIP_CENTS[chip])
        if count:
            counts[chip] = count
    if rest or cents <= 0:
        raise ValueError(f"a stake of {cents / 100:.2f} cannot be made of this table's chips")
    return counts


def placement_plan(cents, streets):
    """(bets, doubles) that put `cents` on each of `streets` streets in less clicking time than
    the plain combination, or None when no such plan exists."""

    def chips_in(counts):
        return sum(counts.values())

    best_time = chips_in(combination(cents)) * streets * STREET_CLICK_SECONDS
    best = None
    doublings = 1
    while cents % (1 << doublings) == 0 and cents >> doublings >= SMALLEST:
        try:
            counts = combination(cents >> doublings)
        except ValueError:
            counts = None
        if counts is not None:
            seconds = chips_in(counts) * streets * STREET_CLICK_SECONDS + doublings * DOUBLE_CLICK_SECONDS
            if seconds < best_time:
                best_time, best = seconds, (counts, doublings)
        doublings += 1
    if best is None:
        return None
    counts, doublings = best
    bets = [chip for chip, count in counts.items() for _ in range(count)]
    doubles = [0] * (len(bets) - 1) + [doublings]
    return bets, doubles
