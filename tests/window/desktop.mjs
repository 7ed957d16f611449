// A desktop of the test's own: an X server, a window manager, a session bus and a notification daemon.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

import { eventually, firstLine } from "../support/programs.mjs";

// Without service folders, so that the bus starts nothing that would outlive the test.
const busConfig = (socket) => `<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <policy context="default"><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>`;

// What `dunstctl history` asks. That command itself needs systemd's busctl.
const HISTORY_CALL = [
  "--print-reply",
  "--dest=org.freedesktop.Notifications",
  "/org/freedesktop/Notifications",
  "org.dunstproject.cmd0.NotificationListHistory",
];

export class Desktop {
  static async start(scene) {
    const home = join(scene.folder, "home");
    const runtime = join(scene.folder, "run");
    for (const folder of [home, runtime]) mkdirSync(folder, { mode: 0o700 });
    const env = { PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: runtime, LANG: "C.UTF-8" };
    Object.assign(env, { NO_AT_BRIDGE: "1", GSETTINGS_BACKEND: "memory" }); // services that this desktop lacks
    const quietly = (command, ...args) => scene.spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });

    const screen = quietly("Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset");
    env.DISPLAY = `:${await firstLine(screen.stdout)}`;
    writeFileSync(join(runtime, "bus.conf"), busConfig(join(runtime, "bus")));
    const bus = quietly("dbus-daemon", "--print-address", `--config-file=${join(runtime, "bus.conf")}`);
    env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.stdout);
    quietly("openbox");
    quietly("dunst");

    const desktop = Object.assign(new Desktop(), { env, home });
    await eventually(() => desktop.run("wmctrl", "-m"));
    await eventually(() => desktop.run("dunstctl", "count"));
    return desktop;
  }

  async run(command, ...args) {
    return (await promisify(execFile)(command, args, { env: this.env })).stdout.trim();
  }

  /** The { id, pid } of each window, the oldest first. */
  async windows() {
    const lines = (await this.run("wmctrl", "-lp")).split("\n").filter(Boolean);
    return lines.map((line) => line.split(/\s+/)).map(([id, , pid]) => ({ id, pid: Number(pid) }));
  }

  /** Waits until there are just so many windows, and gives the newest. */
  newestOf(count) {
    return eventually(async () => {
      const windows = await this.windows();
      assert.equal(windows.length, count);
      return windows.at(-1);
    });
  }

  /** The [title, body] of each notification so far, the oldest first. */
  async notifications() {
    await this.run("dunstctl", "close-all");
    const entries = (await this.run("dbus-send", ...HISTORY_CALL)).split("array [").slice(2);
    const field = (entry, name) => entry.match(`string "${name}"\\s+variant\\s+\\w+ "?(.*?)"?\n`)[1];
    entries.sort((a, b) => field(a, "id") - field(b, "id"));
    return entries.map((entry) => [field(entry, "summary"), field(entry, "body")]);
  }
}
