"""What a run hands to the host when it ends, kept as files in the output folder instead of the
host's records and mail server: the balance lists, the run record and the report e-mail."""
import csv
import json
import os


class Outbox:
    BALANCES = "saved_balances.jsonl"
    RECORDS = "run_records.csv"
    EMAIL = "report_email.txt"

    def __init__(self, folder):
        self.folder = folder
        self.balance_lists = []
        self.records = []
        self.emails = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def format_time(self, seconds):
        if not isinstance(seconds, int):
            raise TypeError(f"format_time takes whole seconds, not {type(seconds).__name__}")
        minutes, s = divmod(seconds, 60)
        hours, m = divmod(minutes, 60)
        return f"{hours}:{m:02d}:{s:02d}"

    def save_balance(self, values):
        self.balance_lists.append(list(values))
        with open(self.path(self.BALANCES), "a", encoding="utf-8") as f:
            f.write(json.dumps(list(values)) + "\n")

    def save_data(self, record):
        self.records.append(list(record))
        with open(self.path(self.RECORDS), "a", encoding="utf-8", newline="") as f:
            csv.writer(f).writerow(record)

    def send_email(self, *values, from_addr):
        if len(values) != 11:
            raise TypeError(f"send_email takes 11 report values, got {len(values)}")
        (casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
         total_time, strategy) = values
        text = "\n".join([
            f"From: {from_addr}",
            f"To: {to_addr}",
            f"Subject: {strategy} at {casino} / {table}: {result}",
            "",
            f"Your {strategy} run has ended: {result}.",
            "",
            f"  Casino and table:  {casino} / {table}",
            f"  Base unit:         {base_unit} {currency}",
            f"  Starting balance:  {initial_balance} {currency}",
            f"  Goal:              +{goal} {currency}",
            f"  Final balance:     {balance} {currency}",
            f"  Duration:          {total_time}",
            "",
        ])
        self.emails.append(text)
        with open(self.path(self.EMAIL), "w", encoding="utf-8") as f:
            f.write(text)
