// What only the real window can show: its web engine, its bridge, and the desktop around it.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { becomes, eventually, Friend, PASSPHRASE, Relay, Scene } from "../support/programs.mjs";
import { leaflet, picture, PICTURE_WIDTH } from "../support/samples.mjs";
import { Desktop } from "./desktop.mjs";
import { ENTER, Window } from "./window.mjs";

/** Alder at the window and Birch on a drive, both in "#mirelan". */
async function meet(t) {
  const scene = new Scene(t);
  const [desktop, relay] = [await Desktop.start(scene), await Relay.start(scene)];
  const birch = await Friend.join(scene, relay, "Birch");
  const alder = await Window.open(scene, desktop);
  await alder.join(relay, "Alder");
  return { scene, desktop, alder, birch };
}

test("two people talk, the last line leaves as the window closes, and all is there after a restart", async (t) => {
  const { scene, desktop, alder, birch } = await meet(t);
  assert.ok(existsSync(join(desktop.home, ".local/share/app.mirelan.desktop/mirelan.vault")));
  await alder.type("#cmd", `is the pass clear?${ENTER}`);
  assert.equal((await birch.hears("is the pass clear?")).nick, "Alder");
  await birch.say("clear and cold 🏔");
  await alder.sees(".theirs .bubble", "clear and cold 🏔");

  // The refresh asks for this history again and again. It gets the value it already holds, until a line arrives.
  const readHistory = async () => {
    const read = () => window.__MIRELAN__.core.invoke("history", { target: "#mirelan" });
    const [first, second] = [await read(), await read()];
    return { same: first === second && Object.isFrozen(first.at(-1)), newest: first.at(-1).text };
  };
  assert.deepEqual(await alder.evaluate(readHistory), { same: true, newest: "clear and cold 🏔" });

  // Without a heartbeat, only closing can send the line.
  await becomes(() => alder.evaluate(() => (clearInterval(pollTimer), pollBusy)), false);
  await alder.type("#cmd", `leaving now${ENTER}`);
  await alder.sees(".mine .bubble", "is the pass clear?", "leaving now");
  await alder.close();
  await birch.hears("leaving now");

  const again = await Window.open(scene, desktop);
  await again.click("#continue-btn");
  await again.type("#pass", PASSPHRASE + ENTER);
  await again.find("#cmd:focus");
  await again.sees(".bubble, .fail, .warn", "is the pass clear?", "clear and cold 🏔", "leaving now");
});

test("a message is announced only when it is out of sight, and as plain text", async (t) => {
  const { scene, desktop, alder, birch } = await meet(t);
  await birch.say("in plain sight");
  await alder.sees(".bubble", "in plain sight");

  // Another window in front, which this window manager does not report as a change of the window's state.
  const other = scene.spawn("xmessage", ["elsewhere"], { env: desktop.env, stdio: "ignore" });
  await desktop.run("xdotool", "windowactivate", "--sync", (await desktop.newestOf(2)).id);
  await birch.say("over here");
  const away = ["#mirelan · Mirelan", "Birch: over here"];
  await becomes(() => desktop.notifications(), [away]);
  other.kill();

  await desktop.run("xdotool", "windowactivate", "--sync", alder.id, "windowminimize", "--sync", alder.id);
  await becomes(() => alder.evaluate(() => document.hasFocus()), false);
  await birch.say("<b>look</b> up");
  await becomes(() => desktop.notifications(), [away, ["#mirelan · Mirelan", "Birch: &lt;b&gt;look&lt;/b&gt; up"]]);
});

test("a picture is previewed, and saved through the dialog unless that is dismissed", async (t) => {
  const { desktop, alder, birch } = await meet(t);
  await birch.sendFile(picture);
  await becomes(() => alder.evaluate(() => document.querySelector(".file-card img")?.naturalWidth), PICTURE_WIDTH);

  const answerDialog = async (path, key) => {
    await alder.click(".file-card > button:last-child");
    const dialog = await desktop.newestOf(2);
    await alder.evaluate(() => document.activeElement.blur()); // a key too many must not press "save" again
    await desktop.run("xdotool", "windowactivate", "--sync", dialog.id, "key", "ctrl+a", "type", path);
    // The dialog lets a key pass while it is still completing the path.
    await becomes(() => desktop.run("xdotool", "key", key).then(async () => (await desktop.windows()).length), 1);
  };
  const [dismissed, accepted] = ["dismissed.png", "accepted.png"].map((name) => join(desktop.home, name));
  await answerDialog(dismissed, "Escape");
  await answerDialog(accepted, "Return");
  await becomes(() => readFileSync(accepted), picture.buffer);
  assert.ok(!existsSync(dismissed));
  await alder.sees("#chat-error", "");
});

test("a frame cannot reach the bridge, and the page runs no foreign script and goes nowhere", async (t) => {
  const { alder, birch } = await meet(t);
  const waysToTheBridge = () => {
    const ways = {
      ownInterface: () => window.__MIRELAN__.core,
      topInterface: () => top.__MIRELAN__.core,
      topDocument: () => top.document.body,
      handler: () => webkit.messageHandlers.call,
    };
    return Object.keys(ways).filter((name) => {
      try {
        return ways[name]();
      } catch {
        return false;
      }
    });
  };
  assert.deepEqual((await alder.evaluate(waysToTheBridge)).sort(), ["ownInterface", "topDocument", "topInterface"]);

  // The frame of a PDF holds another, in which the engine's viewer runs scripts over a peer's file.
  await birch.sendFile(leaflet);
  for (const frame of ["iframe.pdf-preview", "iframe[src^='webkit-pdfjs-viewer:']"]) {
    await alder.request("POST", "/frame", { id: await alder.find(frame) });
    await eventually(async () => assert.notEqual(await alder.evaluate(() => location.href), "about:blank"));
    assert.deepEqual(await alder.evaluate(waysToTheBridge), [], frame);
  }
  await alder.request("POST", "/frame", { id: null });

  const inlineScriptRan = () => {
    document.body.append(Object.assign(document.createElement("script"), { text: "window.ran = true" }));
    return "ran" in window;
  };
  assert.equal(await alder.evaluate(inlineScriptRan), false);

  await alder.evaluate(() => void setTimeout(() => location.assign("http://127.0.0.1:9/")));
  await birch.say("still on the page");
  await alder.sees(".msg .bubble", "still on the page");
});

test("a window whose bridge is missing says so on its splash, and shows no sample data", async (t) => {
  const scene = new Scene(t);
  const alder = await Window.open(scene, await Desktop.start(scene), ["--without-bridge"]);
  const missing = "this window cannot reach the program: its bridge is missing";
  await alder.sees("#boot-error", missing);
  await alder.click("#continue-btn");
  await alder.type("#pass", PASSPHRASE + ENTER);
  await alder.sees("#gate-error", missing);
  await alder.sees(".bubble, .system");
});
