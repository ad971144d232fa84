#!/usr/bin/python3
"""The program's free-run work done the common Python way, for bench/run to set beside it.

Every 100 ms: take the newest 1000 samples of the default signal (2.5 V with noise, 10,000
samples a second), draw every fifth from sample 1 as a red line between the limits -10 and +10 V
in a plot area of the program's size, and set a status text from the last drawn point. A
matplotlib figure on its Tk canvas, redrawn with draw_idle after each update, as such monitors
usually are.

    /usr/bin/python3 bench/mpl_monitor.py
"""
import time

import matplotlib

matplotlib.use("TkAgg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

RATE = 10_000  # samples a second
BLOCK = 1000
UPPER, LOWER = 10.0, -10.0
WIDTH_PX, HEIGHT_PX = 220, 224  # the program's plot area at its dialog font

rng = np.random.default_rng(1)
start = time.monotonic()


def newest_block():
    now = time.monotonic() - start
    t = (int(now * RATE) - BLOCK + np.arange(BLOCK)) / RATE
    return 2.5 + rng.normal(0.0, 0.02, BLOCK) + np.where((t % 3.0) < 0.03, 9.0, 0.0) * (t > 1.0)


fig = plt.figure(figsize=(WIDTH_PX / 100, HEIGHT_PX / 100 + 0.3), dpi=100)
fig.canvas.manager.set_window_title("Quorvel matplotlib monitor")
ax = fig.add_axes([0, 0.3 / (HEIGHT_PX / 100 + 0.3), 1, HEIGHT_PX / (HEIGHT_PX + 30)])
ax.set_xlim(0, BLOCK)
ax.set_ylim(LOWER, UPPER)
ax.set_xticks([])
ax.set_yticks([])
xs = np.arange(1, BLOCK, 5)
(line,) = ax.plot(xs, np.zeros(len(xs)), color="red", linewidth=1)
status = fig.text(0.02, 0.02, "", fontsize=8)


def tick():
    block = newest_block()
    points = np.clip(block[1::5], LOWER, UPPER)
    line.set_ydata(points)
    last = block[xs[-1]]
    status.set_text("below" if last <= LOWER else "above" if last >= UPPER else "inside")
    fig.canvas.draw_idle()
    root.after(100, tick)


root = fig.canvas.get_tk_widget().winfo_toplevel()
root.after(100, tick)
try:
    plt.show()
except KeyboardInterrupt:
    pass
