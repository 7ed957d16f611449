// A person at the page: Chromium shows ui/ under the program's policy, and the bridge leads to a mirelan-drive.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { after } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { becomes, Drive, Friend, PASSPHRASE, PATIENCE_MS, Relay, Scene } from "../support/programs.mjs";

const source = (path) => fileURLToPath(new URL(`../../${path}`, import.meta.url));

const configuration = readFileSync(source("desktop/config/app_context.cpp"), "utf8");
const POLICY = configuration.match(/(?<=")[a-z]+-src [^"]+/g).join("");

const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim(),
  args: ["--autoplay-policy=no-user-gesture-required"],
});
after(() => browser.close());

function installBridge() {
  const invoke = async (command, args) => {
    const answer = JSON.parse(await window.callNative(command, JSON.stringify(args)));
    return "err" in answer ? Promise.reject(answer.err) : answer.ok;
  };
  window.__MIRELAN__ = { core: { invoke } };
}

export class Person {
  /** Every call that the page has made, as [command, arguments]. */
  calls = [];

  /** By command: `(answer, args) => ...` stands between page and program; `answer()` makes the real call. */
  meddle = {};

  #faults = [];

  /** At the boot splash. `prepare` sees the page before it loads; without `bridge` the page is left on its own. */
  static async open(scene, nick, { prepare, builtinRelay, bridge = true } = {}) {
    const context = await browser.newContext({ viewport: { width: 1120, height: 740 }, locale: "en-GB" });
    context.setDefaultTimeout(PATIENCE_MS);
    const page = await context.newPage();
    const person = Object.assign(new Person(), { nick, page, drive: new Drive(scene, nick, builtinRelay) });
    scene.atEnd(() => context.close());
    scene.atLastCheck(() => assert.deepEqual(person.#faults, []));

    page.on("pageerror", (error) => person.#faults.push(error));
    page.on("console", (line) => /Content Security Policy/.test(line.text()) && person.#faults.push(line.text()));
    await page.exposeFunction("callNative", (command, args) => person.#call(command, JSON.parse(args)));
    if (bridge) await page.addInitScript(installBridge);
    await page.route("http://app.localhost/*.*", (route) => {
      const path = source(`ui${new URL(route.request().url()).pathname}`);
      return route.fulfill({ path, headers: { "Content-Security-Policy": POLICY } });
    });
    await prepare?.(page);
    await page.goto("http://app.localhost/index.html");
    return person;
  }

  /** With a new vault, admitted to "#mirelan". */
  static async join(scene, relay, nick, prepare) {
    const person = await Person.open(scene, nick, { prepare, builtinRelay: relay });
    await person.createVault();
    await person.page.waitForSelector("#invite-toggle");
    return person;
  }

  async #call(command, args) {
    this.calls.push([command, args]);
    const answer = () => this.drive.call(command, args);
    try {
      return JSON.stringify({ ok: await (this.meddle[command]?.(answer, args) ?? answer()) });
    } catch (err) {
      return JSON.stringify({ err });
    }
  }

  callsOf(command) {
    return this.calls.filter(([name]) => name === command).map(([, args]) => args);
  }

  async createVault(nick = this.nick) {
    await this.page.click("#continue-btn");
    await this.page.fill("#nick", nick);
    await this.enter("#pass", PASSPHRASE);
  }

  async pickRelay(relay) {
    await this.enter("#invite", relay.invite);
    await this.page.click(`.pick:has-text("${relay.addr}")`);
  }

  async enter(selector, text) {
    await this.page.fill(selector, text);
    await this.page.press(selector, "Enter");
  }

  say(text) {
    return this.enter("#cmd", text);
  }

  texts(selector) {
    return this.page.locator(`${selector} >> visible=true`).allTextContents();
  }

  /** Waits until the visible elements that match have exactly these texts. */
  sees(selector, ...texts) {
    return becomes(() => this.texts(selector), texts);
  }

  hasFocusOn(selector) {
    return this.page.waitForSelector(`${selector}:focus`);
  }

  /** Waits until a heartbeat that began after this call has ended. */
  async heartbeat() {
    const seen = this.callsOf("poll").length;
    await becomes(() => this.callsOf("poll").length >= seen + 2, true);
  }
}

/** Alder at the page and Birch on a drive, both in "#mirelan". */
export async function meet(test, prepare) {
  const scene = new Scene(test);
  const relay = await Relay.start(scene);
  const birch = await Friend.join(scene, relay, "Birch");
  const alder = await Person.join(scene, relay, "Alder", prepare);
  return { scene, relay, alder, birch, page: alder.page };
}

/** A promise with the functions that settle it, to hold an answer back with. */
export function latch() {
  const ends = {};
  return Object.assign(new Promise((resolve, reject) => Object.assign(ends, { resolve, reject })), ends);
}
