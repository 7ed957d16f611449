// The program's real window, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { once } from "node:events";
import { readdirSync, readFileSync, readlinkSync, realpathSync } from "node:fs";
import { createServer } from "node:net";
import { promisify } from "node:util";

import { becomes, eventually, killGroup, PASSPHRASE } from "../support/programs.mjs";

export const ENTER = "\uE007";

// A session takes a second or two, and on a loaded machine ten.
const SESSION_PATIENCE_MS = 60_000;

async function freePort() {
  const server = createServer().listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  await once(server.close(), "close");
  return port;
}

/** A process that has ended but was not collected by its parent does not count. */
function isRunning(pid) {
  try {
    return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

/** The processes of a group that run this program. */
function processesOf(group, program) {
  return readdirSync("/proc").filter((pid) => {
    try {
      const [, , leader] = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      return Number(leader) === group && readlinkSync(`/proc/${pid}/exe`) === program;
    } catch {
      return false; // not a process, or gone
    }
  });
}

/** Writes every thread's stack of the windows that the driver has started, so that a stalled start can be traced. */
async function writeBacktraces(driver) {
  for (const pid of processesOf(driver.pid, realpathSync(process.env.MIRELAN_AUTOMATED))) {
    const gdb = ["-batch", "-nx", "-p", pid, "-ex", "thread apply all bt"];
    const { stdout, stderr } = await promisify(execFile)("gdb", gdb, { timeout: 60_000 }).catch((error) => ({
      stdout: error.stdout ?? "",
      stderr: error.stderr || error.message,
    }));
    console.log(`# the window ${pid} as its start was given up:\n${`${stdout}${stderr}`.replace(/^/gm, "# ")}`);
  }
}

export class Window {
  #desktop;
  #url;

  /**
   * Rarely, on a loaded machine, a window that WebKitWebDriver starts stops before it has a web view, and the driver
   * then waits for it for good. Such a start is given up after a while and made once more.
   */
  static async open(scene, desktop, args = []) {
    try {
      return await Window.#start(scene, desktop, args);
    } catch (error) {
      console.log(`# no WebDriver session (${error.message}): starting the window once more`);
      return await Window.#start(scene, desktop, args);
    }
  }

  static async #start(scene, desktop, args) {
    const window = new Window();
    const port = await freePort();
    window.#desktop = desktop;
    window.#url = `http://127.0.0.1:${port}`;
    // The window it starts is its child: were the session never made, the window would otherwise outlive the test.
    const driver = scene.spawn("WebKitWebDriver", [`--port=${port}`], {
      env: desktop.env,
      stdio: "inherit",
      detached: true,
    });
    await eventually(() => window.request("GET", "/status"));

    const alwaysMatch = { "webkitgtk:browserOptions": { binary: process.env.MIRELAN_AUTOMATED, args } };
    const session = { capabilities: { alwaysMatch } };
    const started = await window.request("POST", "/session", session, SESSION_PATIENCE_MS).catch(async (error) => {
      const ended = driver.exitCode !== null || driver.signalCode !== null || once(driver, "exit");
      await writeBacktraces(driver);
      killGroup(driver);
      await ended;
      throw error;
    });
    window.#url += `/session/${started.sessionId}`;
    Object.assign(window, await desktop.newestOf(1));
    scene.atEnd(() => isRunning(window.pid) && process.kill(window.pid) && window.#ended());
    await window.find("#continue-btn:focus, #boot-error:not([hidden])");
    return window;
  }

  async request(method, path, body, patience = undefined) {
    const signal = patience && AbortSignal.timeout(patience);
    const response = await fetch(this.#url + path, { method, body: JSON.stringify(body), signal });
    const { value } = await response.json();
    assert.ok(response.ok, `${path}: ${value?.error} ${value?.message}`);
    return value;
  }

  /** Runs a function in the current frame, and gives what it returns or resolves with. */
  evaluate(action, ...args) {
    return this.request("POST", "/execute/sync", { script: `return (${action})(...arguments)`, args });
  }

  /** Waits for an element, and gives WebDriver's reference to it. */
  find(selector) {
    return eventually(() => this.request("POST", "/element", { using: "css selector", value: selector }));
  }

  /** Waits until the element takes the action. */
  #act(selector, action, body) {
    return eventually(async () => {
      const [id] = Object.values(await this.find(selector));
      await this.request("POST", `/element/${id}/${action}`, body);
    });
  }

  click(selector) {
    return this.#act(selector, "click", {});
  }

  type(selector, text) {
    return this.#act(selector, "value", { text });
  }

  /** Waits until the elements that match have exactly these texts. */
  sees(selector, ...texts) {
    const read = (selector) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
    return becomes(() => this.evaluate(read, selector), texts);
  }

  /** From the boot splash of a first start into "#mirelan". */
  async join(relay, nick) {
    await this.click("#continue-btn");
    await this.type("#nick", nick);
    await this.type("#pass", PASSPHRASE + ENTER);
    await this.type("#invite", relay.invite + ENTER);
    await this.click(".pick");
    await this.find("#invite-toggle:not([hidden])");
  }

  /** As the close button does. Waits for the program's end. */
  async close() {
    await this.#desktop.run("wmctrl", "-ic", this.id);
    await this.#ended();
  }

  #ended() {
    return becomes(() => isRunning(this.pid), false);
  }
}
