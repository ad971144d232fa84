#!/usr/bin/python3
"""The program's free-run work as a matplotlib user writes a live monitor: FuncAnimation with
blitting, for bench/peers_share.sh to set beside the program and beside bench/mpl_monitor.py.

The same work as mpl_monitor.py (every 100 ms the newest 1000 samples of the default signal,
every fifth from sample 1 drawn as a red line between the limits -10 and +10 V in a plot area of
the program's size, a status text from the last drawn point), but only the changed artists are
drawn again over a saved background each frame, instead of the whole figure.

    /usr/bin/python3 bench/mpl_blit_monitor.py
"""
import time

import matplotlib

matplotlib.use("TkAgg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.animation import FuncAnimation  # noqa: E402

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


fig, ax = plt.subplots(figsize=(WIDTH_PX / 100, HEIGHT_PX / 100), dpi=100)
fig.canvas.manager.set_window_title("Quorvel matplotlib blitting monitor")
fig.subplots_adjust(0, 0, 1, 1)
ax.set_xlim(0, BLOCK)
ax.set_ylim(LOWER, UPPER)
ax.set_xticks([])
ax.set_yticks([])
xs = np.arange(1, BLOCK, 5)
(line,) = ax.plot(xs, np.zeros(len(xs)), color="red", linewidth=1, animated=True)
# Inside the axes: a blitted artist is drawn again over its axes' saved background.
status = ax.text(0.02, 0.02, "", fontsize=8, transform=ax.transAxes, animated=True)


def update(_frame):
    block = newest_block()
    line.set_ydata(np.clip(block[1::5], LOWER, UPPER))
    last = block[xs[-1]]
    status.set_text("below" if last <= LOWER else "above" if last >= UPPER else "inside")
    return line, status


animation = FuncAnimation(fig, update, interval=100, blit=True, cache_frame_data=False)
try:
    plt.show()
except KeyboardInterrupt:
    pass
