"""What a run hands to the host when it ends, kept as files in the output folder instead of the
host's records and mail server: the balance lists, the run record and the report e-mail, in
forms a spreadsheet or a JSON reader opens as they are."""

import csv
import json
import os

from demo.formats import money

# The host's run record, field by field.
RECORD_FIELDS = (
    "date",
    "casino",
    "strategy",
    "base unit ({c})",
    "starting balance ({c})",
    "goal ({c})",
    "final balance ({c})",
    "outcome",
    "duration (h:mm:ss)",
)
# The run saves its graph's two lists in this order.
BALANCE_LISTS = (
    ("spins", "the graph's x values: the number of spins read at each point", None),
    ("balances", "the graph's y values: the balance at each point", "amount"),
)


class Outbox:
    BALANCES = "saved_balances.jsonl"
    RECORDS = "run_records.csv"
    EMAIL = "report_email.txt"

    def __init__(self, folder, currency, explain=None):
        self.folder = folder
        self.currency = currency
        self.explain = explain  # the stop reason in words, for the e-mail
        self.balance_lists = []
        self.records = []
        self.emails = []
        self.outcomes = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def format_time(self, seconds):
        if not isinstance(seconds, int):
            raise TypeError(f"format_time takes whole seconds, not {type(seconds).__name__}")
        minutes, s = divmod(seconds, 60)
        hours, m = divmod(minutes, 60)
        return f"{hours}:{m:02d}:{s:02d}"

    def save_balance(self, values):
        name, meaning, unit = BALANCE_LISTS[len(self.balance_lists) % len(BALANCE_LISTS)]
        self.balance_lists.append(list(values))
        line = {"run": (len(self.balance_lists) + 1) // len(BALANCE_LISTS), "list": name, "meaning": meaning}
        if unit == "amount":
            line["unit"] = self.currency
        line["values"] = list(values)
        with open(self.path(self.BALANCES), "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")

    def save_data(self, record):
        self.records.append(list(record))
        path = self.path(self.RECORDS)
        new = not os.path.exists(path)
        with open(path, "a", encoding="utf-8", newline="") as f:
            writer = csv.writer(f)
            if new:
                writer.writerow([field.format(c=self.currency) for field in RECORD_FIELDS])
            writer.writerow(record)

    def send_email(self, *values, from_addr):
        if len(values) != 11:
            raise TypeError(f"send_email takes 11 report values, got {len(values)}")
        (casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time, strategy) = (
            values
        )
        lines = [
            f"From: {from_addr}",
            f"To: {to_addr}",
            f"Subject: {strategy} at {casino} / {table}: {result}",
            "",
            f"Your {strategy} run has ended: {result}.",
        ]
        if self.explain is not None:
            lines.append(f"It stopped because: {self.explain()}.")
        lines += [
            "",
            f"  Casino and table:  {casino} / {table}",
            f"  Base unit:         {money(base_unit, currency)}",
            f"  Starting balance:  {money(initial_balance, currency)}",
            f"  Goal:              +{money(goal, currency)}",
            f"  Final balance:     {money(balance, currency)}",
            f"  Duration:          {total_time} (h:mm:ss)",
            "",
        ]
        text = "\n".join(lines)
        self.outcomes.append(result)
        self.emails.append(text)
        with open(self.path(self.EMAIL), "w", encoding="utf-8") as f:
            f.write(text)


class CountedOutbox:
    """The host's end of runs that are only counted: each run's record is kept until the next
    run's, and nothing is written."""

    def __init__(self):
        self.record = None

    def format_time(self, seconds):
        return Outbox.format_time(self, seconds)

    def save_balance(self, values):
        pass

    def save_data(self, record):
        self.record = list(record)

    def send_email(self, *values, from_addr):
        if len(values) != 11:
            raise TypeError(f"send_email takes 11 report values, got {len(values)}")
