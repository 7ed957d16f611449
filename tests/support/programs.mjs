// The real programs, for tests written in JavaScript: a relay, and people on mirelan-drive. CTest names the folder
// that holds them in MIRELAN_BIN.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as pause } from "node:timers/promises";

export const PASSPHRASE = "a long way above the tree line";

/** How long anything may take on a loaded machine before it counts as never. */
export const PATIENCE_MS = 60_000;

const program = (name) => join(process.env.MIRELAN_BIN, name);

/** Repeats `check` until it no longer throws, and gives its result. */
export async function eventually(check) {
  for (const deadline = Date.now() + PATIENCE_MS; ; await pause(50)) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
  }
}

export const becomes = (read, expected) => eventually(async () => assert.deepEqual(await read(), expected));

export function firstLine(stream) {
  return new Promise((resolve, reject) => {
    createInterface({ input: stream })
      .once("line", resolve)
      .once("close", () => reject(new Error("the program ended without a word")));
  });
}

/** For a program spawned `detached`: what is left of its group then is stuck, and answers no other signal. */
export function killGroup(child) {
  try {
    return process.kill(-child.pid, "SIGKILL");
  } catch {
    return false; // it has ended, and so has all it started
  }
}

/** A folder and the processes of one test. All go when the test ends, the newest first. */
export class Scene {
  folder = mkdtempSync(join(tmpdir(), "mirelan-"));
  #cleanups = [() => rmSync(this.folder, { recursive: true, force: true, maxRetries: 5 })];
  #checks = [];

  constructor(test) {
    test.after(async () => {
      for (const cleanup of this.#cleanups.reverse()) await cleanup();
      for (const check of this.#checks) check();
    });
  }

  atEnd(cleanup) {
    this.#cleanups.push(cleanup);
  }

  /** Runs when all is cleaned up, and may fail the test. */
  atLastCheck(check) {
    this.#checks.push(check);
  }

  /** With `detached`, the program leads a process group of its own, and what it started goes with it. */
  spawn(command, args, options = {}) {
    const child = spawn(command, args, { stdio: ["pipe", "pipe", "inherit"], ...options });
    const closed = new Promise((resolve) => child.once("exit", resolve).once("error", resolve));
    child.on("error", (error) => console.error(error.message));
    this.atEnd(() => (options.detached ? killGroup(child) : child.kill()) && closed);
    return child;
  }
}

/** mirelan-relay, behind a port of the test's own, so that its links can be cut. */
export class Relay {
  #sockets = new Set();
  #reachable = true;

  static async start(scene) {
    const args = ["--data-dir", join(scene.folder, "relay"), "--listen", "127.0.0.1:0"];
    const link = await firstLine(scene.spawn(program("mirelan-relay"), args).stdout);
    const [, port, pin] = link.match(/mirelan:\/\/127\.0\.0\.1:(\d+)\?.*pin=([0-9a-f]{128})/);

    const relay = new Relay();
    const front = createServer({ noDelay: true }, (socket) => relay.#forward(socket, port)).listen(0, "127.0.0.1");
    await once(front, "listening");
    scene.atEnd(() => front.close() && relay.cut());
    const addr = `127.0.0.1:${front.address().port}`;
    return Object.assign(relay, { addr, pin, invite: `mirelan://${addr}?pin=${pin}&name=base+camp` });
  }

  cut() {
    this.#reachable = false;
    for (const socket of this.#sockets) socket.destroy();
    this.#sockets.clear();
  }

  mend() {
    this.#reachable = true;
  }

  #forward(near, port) {
    if (!this.#reachable) return near.destroy();
    const far = connect({ port, host: "127.0.0.1", noDelay: true });
    near.on("error", () => far.destroy()).pipe(far);
    far.on("error", () => near.destroy()).pipe(near);
    this.#sockets.add(near).add(far);
  }
}

/** One mirelan-drive process. Two of one name have the same data folder. */
export class Drive {
  #child;
  #waiting = new Map();
  #calls = 0;

  constructor(scene, name, builtinRelay) {
    const args = ["--data-dir", join(scene.folder, name), ...(builtinRelay ? ["--relay", builtinRelay.invite] : [])];
    this.#child = scene.spawn(program("mirelan-drive"), args);
    this.#child.stdin.on("error", () => {}); // a heartbeat may come after the end
    createInterface({ input: this.#child.stdout }).on("line", (line) => {
      const answer = JSON.parse(line);
      this.#waiting.get(answer.id)?.(answer);
      this.#waiting.delete(answer.id);
    });
  }

  /** Like the page's `invoke`: a failure rejects with its text. */
  call(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = ++this.#calls;
      this.#waiting.set(id, (answer) => ("err" in answer ? reject(answer.err) : resolve(answer.ok)));
      this.#child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  async close() {
    this.#child.stdin.end();
    assert.deepEqual(await once(this.#child, "exit"), [0, null]);
  }
}

/** The other person: connected, in "#mirelan", and with a quick heartbeat of their own. */
export class Friend extends Drive {
  static async join(scene, relay, nick) {
    const friend = new Friend(scene, nick);
    await friend.call("create_vault", { nick, passphrase: PASSPHRASE });
    await friend.call("connect", { addr: relay.addr, serverName: "localhost", pin: relay.pin });

    let timer;
    const beat = () => friend.call("poll").then(() => timer?.refresh(), console.error);
    timer = setTimeout(beat, 100);
    scene.atEnd(() => (timer = clearTimeout(timer)));
    await eventually(async () => assert.ok((await friend.call("status")).can_invite));
    return friend;
  }

  say(text) {
    return this.call("send_text", { text });
  }

  sendFile({ name, mimeType, buffer }) {
    return this.call("send_file", { name, mime: mimeType, data: buffer.toString("base64") });
  }

  /** Waits for a line with this text, and gives it. */
  hears(text, target = "#mirelan") {
    return eventually(async () => {
      const line = (await this.call("history", { target })).find((line) => line.text === text);
      assert.ok(line, `"${text}" has not arrived in ${target}`);
      return line;
    });
  }
}
