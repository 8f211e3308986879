"""Markdown rows of medians, spread and ratio to a baseline."""
import statistics


def cell(values, unit, digits=1):
    m = statistics.median(values)
    return f"{m:.{digits}f} {unit} ({min(values):.{digits}f}..{max(values):.{digits}f})"


def ratio(ours, base, lower_is_better=True):
    """Median of `ours` over median of `base` (inverted when higher is
    better); "n/a" when either is zero."""
    a, b = statistics.median(ours), statistics.median(base)
    if a <= 0 or b <= 0:
        return "n/a"
    return f"{(a / b if lower_is_better else b / a):.2f}×"


def verdict(ratio_text, target):
    if ratio_text == "n/a":
        return "n/a"
    return "met" if float(ratio_text.rstrip("×")) <= target else "**missed**"
