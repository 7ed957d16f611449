// Talking: channels, invites, queries, the person menu, the composer and narrow windows.
import assert from "node:assert/strict";
import { test } from "node:test";

import { becomes, Relay, Scene } from "../support/programs.mjs";
import { picture } from "../support/samples.mjs";
import { latch, meet, Person } from "./person.mjs";

async function twoAtThePage(t) {
  const scene = new Scene(t);
  const relay = await Relay.start(scene);
  const [alder, birch] = [await Person.join(scene, relay, "Alder"), await Person.join(scene, relay, "Birch")];
  // A member is known by account id until they speak.
  await Promise.all([alder.say("hello"), birch.say("hello")]);
  await alder.sees("#names li", "Alder  (you)", "Birch");
  await birch.sees("#names li", "Alder", "Birch  (you)");
  return [alder, birch];
}

async function createAndInvite(host, channel, nick) {
  await host.page.click("#create-toggle");
  await host.enter("#create-name", channel);
  await host.sees("#chat-title", channel);
  await host.page.click("#invite-toggle");
  await host.enter("#channel-invite-nick", nick);
  await host.sees("#channel-invite-form");
}

test("one invite is rejected, another accepted, and the two talk there", async (t) => {
  const [alder, birch] = await twoAtThePage(t);
  await createAndInvite(alder, "#scree", "Birch");
  await birch.page.getByLabel("Reject invite to #scree").click();
  await birch.sees("#invites-block");

  await createAndInvite(alder, "#ridge", "Birch");
  await birch.page.getByLabel("Accept invite to #ridge").click();
  await birch.sees("#names li", "Alder", "Birch  (you)");
  await birch.sees("#channels .active", "#ridge");
  assert.deepEqual((await birch.texts("#channels li")).sort(), ["#mirelan", "#ridge"]);
  await birch.sees("#wait-banner");

  await birch.say("/me is on the way");
  await alder.sees(".theirs.me .bubble", "Birch is on the way");
  assert.match(await alder.page.textContent(".theirs.me .meta"), /^Birch\d\d:\d\d$/);

  await birch.page.fill("#search", " RID ");
  await birch.sees("#channels li, #names li", "#ridge");
  await birch.page.fill("#search", "nothing");
  await birch.sees("#channels li, #channels-empty");
});

test("a query is opened from the person menu, and shows who is typing", async (t) => {
  const [alder, birch] = await twoAtThePage(t);
  await alder.page.click("#names >> text=Birch", { button: "right" });
  await alder.sees("[role=menuitem]", "Message", "Invite to channel", "Whois");
  await alder.page.keyboard.press("Enter");
  await alder.sees("#chat-title", "Birch");
  await alder.hasFocusOn("#cmd");

  await birch.page.click("#queries >> text=Alder");
  await birch.sees("#chat-title", "Alder");
  await birch.page.fill("#cmd", "only for");
  await alder.sees("#typing-text", "Birch is typing...");
  await birch.say("only for you");
  await alder.sees(".theirs .bubble", "only for you");
  await alder.sees("#typing");

  await alder.page.click(".theirs .who", { button: "right" });
  await alder.sees("[role=menuitem]", "Message", "Whois");
  await alder.page.click("text=Whois");
  await alder.sees("#chat-title", "Connection");
  await alder.page.waitForSelector(".system:has-text('Birch fp=')");
  await alder.sees("#cmd-form");
});

test("a query opened on a member known by account id takes the nick the relay confirms", async (t) => {
  const { alder, birch, page } = await meet(t);
  const { account_id: account } = await birch.call("status");
  await page.click(`#names >> text=${account}`, { button: "right" });
  await page.click("#ctx >> text=Message");
  await alder.sees("#chat-title", account);
  await alder.say("are you there");
  await birch.hears("are you there", "Alder");

  await birch.call("set_active", { target: "Alder" });
  await birch.say("here I am");
  await alder.sees("#chat-title", "Birch");
  await alder.sees("#queries li", "Birch");
  await alder.sees(".bubble", "are you there", "here I am");
  assert.equal(await page.getAttribute("#cmd", "placeholder"), "Message Birch");
  await page.fill("#search", "bir");
  await alder.sees("#queries li", "Birch");
});

test("a member who goes by the user's nick is not taken for the user", async (t) => {
  const { alder, birch, page } = await meet(t);
  const [own, other] = [await alder.drive.call("status"), await birch.call("status")].map((s) => s.account_id);
  const label = (account) => `Alder · ${account.slice(0, 4)}`;
  alder.meddle.status = async (answer) => ({ ...(await answer()), names: [other, own].map(label) });
  alder.meddle.history = () => [{ kind: "msg", nick: label(other), text: "it is I", ts: 1e9 }];
  await alder.sees("#names li", label(other), `${label(own)}  (you)`);

  await page.click(".theirs .who", { button: "right" });
  await page.click("#ctx >> text=Message");
  await becomes(() => alder.callsOf("open_query"), [{ nick: other }]);
});

test("the keyboard keeps its place in the lists and the person menu", async (t) => {
  const { alder, birch, page } = await meet(t);
  await page.focus("#names li:last-child button");
  await birch.say("this redraws the lists");
  await alder.sees(".theirs .bubble", "this redraws the lists");
  await page.keyboard.press("Shift+F10");
  await alder.sees("[role=menuitem]:focus", "Whois");
  await alder.sees("[role=menuitem]", "Whois");
  await page.keyboard.press("Escape");
  await alder.sees("#ctx");
  await alder.hasFocusOn("#names li:last-child button");

  await page.$eval("#names button", (carrier) => {
    carrier.dispatchEvent(new MouseEvent("contextmenu", { clientX: innerWidth, clientY: innerHeight }));
  });
  const { x, y, width, height } = await page.locator("#ctx").boundingBox();
  assert.deepEqual([x + width, y + height].map(Math.round), [1120 - 8, 740 - 8]);
});

test("a refused nickname leaves the form open, and an accepted one takes the error away", async (t) => {
  const { alder, page } = await meet(t);
  await page.click("#self-nick");
  assert.equal(await page.inputValue("#new-nick"), "Alder");
  await alder.enter("#new-nick", "Birch");
  await page.waitForSelector("#chat-error:has-text('already in use')");
  await alder.enter("#new-nick", "Rowan");
  await alder.sees("#self-name", "Rowan");
  await alder.sees("#chat-error, #nick-form");
  await alder.say("new name");
  await alder.sees(".mine .who", "Rowan");
});

test("typing is signalled once, repeated once after a pause, and never for a command", async (t) => {
  const { alder, page } = await meet(t, (page) => page.clock.install({ time: 0 }));
  const signals = () => alder.callsOf("set_typing").map(({ active }) => active);
  await page.clock.pauseAt(3_600_000);

  for (const key of "abc") {
    await page.press("#cmd", key);
    await page.clock.runFor(2499);
  }
  await becomes(signals, [true]);
  await page.clock.runFor(10_000);
  await page.fill("#cmd", "/he");
  await page.clock.runFor(10_000);
  await alder.say("/help");
  await becomes(signals, [true, true, false, false, false]);
});

test("a line that fails to send does not replace what was typed since", async (t) => {
  const { alder, page } = await meet(t);
  const answer = latch();
  alder.meddle.send_text = () => answer;
  await alder.say("first");
  await page.fill("#cmd", "second");
  answer.reject("not connected");
  await alder.sees("#chat-error", "not connected");
  assert.equal(await page.inputValue("#cmd"), "second");
});

test("markup stays text, wherever it comes from", async (t) => {
  const { alder, birch, page } = await meet(t);
  const markup = `<marquee onstart="alert(1)">&amp;</marquee>`;
  // The program refuses such nicks and file names, so they are put into its answers here.
  const spoil = (answer) =>
    answer().then((value) =>
      JSON.parse(JSON.stringify(value).replace(/"(Birch|peak\.png|mirelan|base camp)"/g, JSON.stringify(markup))),
    );
  Object.assign(alder.meddle, { status: spoil, history: spoil, servers: spoil });
  alder.meddle.set_active = () => Promise.reject(markup);

  await birch.say(markup);
  await birch.sendFile(picture);
  await page.click("#status-btn");
  await alder.sees(
    ".theirs.msg .who, .theirs.msg .bubble, #names li:first-child, #chat-error",
    ...Array(4).fill(markup),
  );
  await alder.sees(".file-label", `${markup}  ${picture.buffer.length} B`);
  await page.click("#relays-btn");
  await alder.sees(".pick b", markup);
  assert.equal(await page.locator("marquee").count(), 0);
});

test("at every width nothing sticks out, and the members become an overlay", async (t) => {
  const { alder, birch, page } = await meet(t);
  await birch.say("w".repeat(400));
  await birch.sendFile({ ...picture, name: `${"long".repeat(25)}.png` });
  await page.waitForSelector(".preview-open");
  await page.setInputFiles("#file", picture);
  await page.click("#create-toggle");

  const stickingOut = () =>
    page.$$eval("html, .rail, .stage, .log, .composer, .pending-file", (all) =>
      all.filter((box) => box.scrollWidth > box.clientWidth).map((box) => box.className),
    );
  for (const width of [1120, 900, 700, 560, 420]) {
    await page.setViewportSize({ width, height: 480 });
    assert.deepEqual(await stickingOut(), [], `at ${width} px`);
    const [log, pending, composer] = await Promise.all(
      ["#log", "#pending-file", "#cmd-form"].map((id) => page.locator(id).boundingBox()),
    );
    assert.ok(log.y + log.height <= pending.y + 1 && pending.y + pending.height <= composer.y, `at ${width} px`);
    assert.equal(Math.round(composer.y + composer.height), 480);
    assert.equal(await page.isVisible("#members-panel"), width > 900);
  }

  await page.click("#members-toggle");
  await alder.sees("#names li", "Birch", "Alder  (you)");
  await page.click("#channels button");
  await alder.sees("#members-panel");
});
