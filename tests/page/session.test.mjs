// From the boot splash to a connected chat window, and what happens to the link afterwards.
import assert from "node:assert/strict";
import { test } from "node:test";

import { becomes, Friend, PASSPHRASE, Relay, Scene } from "../support/programs.mjs";
import { meet, Person } from "./person.mjs";

test("a vault is created by keyboard, and unlocked again with its history", async (t) => {
  const scene = new Scene(t);
  const relay = await Relay.start(scene);
  const first = await Person.open(scene, "Alder");
  const { keyboard } = first.page;

  await first.hasFocusOn("#continue-btn");
  await keyboard.press("Space");
  await first.sees("#gate-title", "Create a vault");
  await keyboard.type(" Alder ");
  await keyboard.press("Tab");
  await keyboard.type(`${PASSPHRASE}\n`);
  await first.hasFocusOn("#invite");
  assert.equal(await first.page.inputValue("#pass"), "");
  await keyboard.insertText(relay.invite);
  await keyboard.press("Enter");
  await first.sees(".pick b", "base camp");
  await first.page.press(".pick", "Enter");
  await first.hasFocusOn("#cmd");
  await keyboard.type("  first light  \n");
  await first.sees(".mine .bubble", "first light");
  await first.sees("#chat-meta", `${relay.addr}  ·  1 member`);
  await first.drive.close();

  const again = await Person.open(scene, "Alder");
  await again.page.keyboard.press("Enter");
  await again.hasFocusOn("#pass");
  await again.sees("#gate-title", "Unlock");
  await again.sees("#nick-row, #nick-help");
  await again.enter("#pass", "not the passphrase");
  await again.sees("#gate-error", "vault authentication failed");
  await again.enter("#pass", PASSPHRASE);
  await again.hasFocusOn("#cmd");
  await again.sees(".mine .bubble", "first light");
  assert.equal(await again.page.inputValue("#pass"), "");
});

test("opened outside the program, without its bridge, the page runs on sample data", async (t) => {
  const alder = await Person.open(new Scene(t), "Alder", { bridge: false });
  await alder.createVault();
  await alder.sees(".system", "this is sample data; nothing leaves the page");
  await alder.sees("#boot-error, #gate-error");
  assert.deepEqual(alder.calls, []);
});

test("the sample nicknames take turns while the field is empty", async (t) => {
  const alder = await Person.open(new Scene(t), "Alder", { prepare: (page) => page.clock.install({ time: 0 }) });
  const { page } = alder;
  const sampleAfter = (ms) => page.clock.runFor(ms).then(() => alder.texts("#nick-placeholder"));
  await page.clock.pauseAt(3_600_000);
  await page.keyboard.press("Enter");
  await alder.hasFocusOn("#nick");

  assert.deepEqual(await sampleAfter(2419), ["Alder"]);
  assert.deepEqual(await sampleAfter(1), ["Birch"]);
  await page.fill("#nick", "x");
  assert.deepEqual(await sampleAfter(10_000), []);
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.fill("#nick", "");
  assert.deepEqual(await sampleAfter(2199), ["Birch"]);
  assert.deepEqual(await sampleAfter(1 + 8 * 2200), ["Alder"]);
});

for (const which of ["picked", "built-in"]) {
  test(`a nickname that is taken on the ${which} relay is changed on the relay chooser`, async (t) => {
    const scene = new Scene(t);
    const relay = await Relay.start(scene);
    await Friend.join(scene, relay, "Birch");
    const late = await Person.open(scene, "late", { builtinRelay: which === "built-in" ? relay : null });
    await late.createVault("Birch");
    if (which === "picked") await late.pickRelay(relay);

    await late.hasFocusOn("#retry-nick");
    assert.match(await late.page.textContent("#server-error"), /already in use/);
    await late.enter("#retry-nick", "Cedar");
    await late.sees("#names li:nth-child(2)", "Cedar  (you)");
    await late.sees("#self-name", "Cedar");
  });
}

test("the relay chooser saves, refuses, connects and removes", async (t) => {
  const scene = new Scene(t);
  const relay = await Relay.start(scene);
  const alder = await Person.open(scene, "Alder");
  const { page } = alder;
  const save = async (addr, pin) => {
    await page.fill("#server-addr", addr);
    await alder.enter("#server-pin", pin);
  };
  await alder.createVault();

  await alder.enter("#invite", "mirelan://nowhere");
  await alder.sees("#server-error", "invite needs host:port");
  assert.equal(await page.inputValue("#invite"), "mirelan://nowhere");

  await save(relay.addr, "0".repeat(128));
  await page.click(".pick");
  await page.waitForSelector("#server-error:has-text('certificate pin mismatch')");
  await alder.sees("#app");

  await save("[::1]:1", relay.pin);
  await page.click(".pick:has-text('[::1]')");
  await page.waitForSelector("#server-error");
  assert.deepEqual(
    alder.callsOf("connect").map((args) => args.serverName),
    ["localhost", "::1"],
  );

  alder.meddle.remove_server = () => Promise.reject("Error: the disk is full");
  await page.click("li:has-text('[::1]') >> text=remove");
  await alder.sees("#server-error", "the disk is full");
  delete alder.meddle.remove_server;
  await page.click("li:has-text('[::1]') >> text=remove");
  await alder.sees(".pick span", relay.addr);

  await alder.enter("#invite", relay.invite);
  await alder.sees("#server-error", "this relay is saved with another certificate pin; remove it first");
  await page.click(`li:has-text("${relay.addr}") >> text=remove`);
  await alder.pickRelay(relay);
  await alder.hasFocusOn("#cmd");
  await page.click("#relays-btn");
  await alder.hasFocusOn("#invite");
  assert.equal((await alder.drive.call("status")).link, "disconnected");
});

test("a lost link shows, a line that cannot be sent is handed back, and the link returns", async (t) => {
  const { relay, alder, birch, page } = await meet(t);
  const pips = () => page.$$eval(".presence", (all) => all.map((pip) => pip.classList[1]));
  await becomes(pips, ["connected", "connected", "connected"]);

  relay.cut();
  await becomes(pips, ["reconnecting", "reconnecting", "reconnecting"]);
  await alder.say("can you hear me?");
  await alder.sees("#chat-error", "not connected");
  assert.equal(await page.inputValue("#cmd"), "can you hear me?");

  relay.mend();
  await becomes(pips, ["connected", "connected", "connected"]);
  await page.press("#cmd", "Enter");
  await birch.hears("can you hear me?");
});

test("a poll that keeps failing is shown, and the screen goes on", async (t) => {
  const { alder, birch } = await meet(t);
  alder.meddle.poll = (answer) => answer().then(() => Promise.reject("the disk is full"));
  await alder.sees("#chat-error", "the disk is full");
  await birch.say("still here");
  await alder.sees(".theirs .bubble", "still here");
});

test("leaving the page saves the session", async (t) => {
  const alder = await Person.open(new Scene(t), "Alder");
  await alder.page.evaluate(() => dispatchEvent(new Event("pagehide")));
  await becomes(() => alder.callsOf("persist_session"), [{}]);
});
