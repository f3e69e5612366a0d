#!/usr/bin/env python3
"""Writes one section's figures, as the benchmark printed them, into the performance page.

    performance_page.py PAGE SECTION OUTPUT --started TIME --load LOAD --run TIME --ran "S1 S2 ..."

The section's part of PAGE, between "<!-- bench:SECTION -->" and "<!-- /bench:SECTION -->", is
replaced by when and where it was measured (TIME, the commit, the machine's cores and its load
average at the start, LOAD, and now) and the lines of OUTPUT; a section the page lacks gets a part
of its own at the end. The part "run" says which sections the current run of scripts/bench.sh (its
start TIME and the sections it has finished, --ran) wrote. Every other part keeps its figures.
"""
import argparse
import os
import re
import subprocess


def machine():
    model = "an unknown processor"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} cores ({model})"


def load_now():
    with open("/proc/loadavg") as loadavg:
        return loadavg.read().split()[0]


def commit(page):
    """The commit measured, "+" when the sources differ from it (this page aside)."""
    def git(folder, *arguments):
        return subprocess.run(["git", "-C", folder, *arguments], capture_output=True, text=True).stdout.strip()
    top = git(os.path.dirname(os.path.abspath(page)), "rev-parse", "--show-toplevel")
    if not top:
        return "unknown"
    changed = git(top, "status", "--porcelain", "--untracked-files=no", "--", ".",
                  ":(exclude)" + os.path.relpath(os.path.abspath(page), top))
    return git(top, "rev-parse", "--short", "HEAD") + ("+" if changed else "")


def replace_part(page, name, body, heading):
    """The page with the part's body replaced, or added under the heading at the end."""
    start, end = f"<!-- bench:{name} -->", f"<!-- /bench:{name} -->"
    part = f"{start}\n{body.rstrip()}\n{end}"
    pattern = re.compile(re.escape(start) + r".*?" + re.escape(end), re.DOTALL)
    if pattern.search(page):
        return pattern.sub(lambda _: part, page, count=1)
    return page.rstrip("\n") + f"\n\n## {heading}\n\n{part}\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("section")
    parser.add_argument("output")
    parser.add_argument("--started", required=True)
    parser.add_argument("--load", required=True)
    parser.add_argument("--run", required=True)
    parser.add_argument("--ran", required=True)
    options = parser.parse_args()

    with open(options.output, encoding="utf-8") as output:
        figures = output.read().rstrip()
    measured = (f"Measured {options.started}, commit {commit(options.page)}, on {machine()}, load average "
                f"{options.load} at the start and {load_now()} at the end.")
    page = ""
    if os.path.exists(options.page):
        with open(options.page, encoding="utf-8") as file:
            page = file.read()
    if not page:
        page = "# Performance\n"
    page = replace_part(page, options.section, f"{measured}\n\n```text\n{figures}\n```",
                        f"`{options.section}`")
    ran = ", ".join(f"`{name}`" for name in options.ran.split())
    page = replace_part(page, "run", f"The latest run of `scripts/bench.sh` started {options.run} and wrote "
                        f"{ran}; the other sections keep the figures of earlier runs.", "The latest run")
    with open(options.page, "w", encoding="utf-8") as file:
        file.write(page)


if __name__ == "__main__":
    main()
