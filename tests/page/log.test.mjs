// Redrawing and scrolling the log.
import assert from "node:assert/strict";
import { test } from "node:test";

import { becomes } from "../support/programs.mjs";
import { sound } from "../support/samples.mjs";
import { latch, meet } from "./person.mjs";

function chatter(count) {
  const text = (n) => `line ${n}: ${"the path goes on and on, ".repeat(1 + (n % 5))}`;
  const line = (n) => ({ kind: "msg", nick: n % 3 ? "Birch" : "Alder", text: text(n), ts: 1e9 + 60 * n });
  return Array.from({ length: count }, (_, n) => line(n));
}

test("a late answer does not draw over a newer one", async (t) => {
  const { alder, page } = await meet(t);
  await alder.say("in the lobby");
  await alder.say("/create #ridge");
  await alder.sees("#chat-title", "#ridge");
  await alder.say("on the ridge");
  await alder.sees(".bubble", "on the ridge");

  // With the heartbeat held, nothing can put a wrong screen right again.
  const [heartbeatHeld, lobbyAsked, lobbyAnswer] = [latch(), latch(), latch()];
  alder.meddle.poll = () => (heartbeatHeld.resolve(), latch());
  await heartbeatHeld;
  alder.meddle.history = async (answer, { target }) => {
    const lines = await answer();
    if (target === "#mirelan") await (lobbyAsked.resolve(), lobbyAnswer);
    return lines;
  };
  const lobbyPicked = page.evaluate(() => pickTarget("#mirelan"));
  await lobbyAsked;
  await page.evaluate(() => pickTarget("#ridge"));
  lobbyAnswer.resolve();
  await lobbyPicked;
  assert.deepEqual(await alder.texts("#chat-title, .bubble"), ["#ridge", "on the ridge"]);
});

test("a view that could not be read is drawn once it can", async (t) => {
  const { alder, birch } = await meet(t);
  alder.meddle.history = () => Promise.reject("no history today");
  await birch.say("worth the wait");
  await alder.sees("#chat-error", "no history today");
  await becomes(async () => (await alder.drive.call("history", { target: "#mirelan" })).at(-1).text, "worth the wait");
  await alder.heartbeat();
  delete alder.meddle.history;
  await alder.sees(".theirs .bubble", "worth the wait");
});

test("the log follows any history, repeated lines and impossible times included", async (t) => {
  const { alder } = await meet(t);
  for (const history of ["aab", "abb", "bba", "b", "abab", "", "ba"]) {
    alder.meddle.history = () => [...history].map((text) => ({ kind: "msg", nick: "Birch", text, ts: 2 ** 63 }));
    await alder.sees(".bubble", ...history);
  }
  await alder.sees(".meta", "Birch", "Birch");
});

test("a sound plays on while lines come and go around it", async (t) => {
  const { alder, birch, page } = await meet(t);
  await birch.sendFile(sound);
  const audio = await page.waitForSelector("audio");
  await audio.evaluate((player) => Object.assign(player, { loop: true }).play());

  alder.meddle.history = async (answer) => (await answer()).filter((line) => line.kind !== "sys");
  await birch.say("listen to that");
  await alder.sees(".system, .msg .bubble", "listen to that");
  assert.ok(await audio.evaluate((player) => player.isConnected && !player.paused));
});

test("a new line in a log of 2,000 costs a tenth of a full draw or less", async (t) => {
  const { alder, page } = await meet(t);
  const status = await alder.drive.call("status");
  const { full, oneLine } = await page.evaluate(
    ([status, lines]) => {
      const draw = (from, count) => {
        const view = structuredClone({ status, lines: lines.slice(from, from + count) });
        const begin = performance.now();
        drawIfChanged(view);
        document.body.getBoundingClientRect(); // layout counts
        return performance.now() - begin;
      };
      // Other tests take the processor at any moment, so the two are compared within each of several rounds.
      const round = () => {
        draw(0, 0);
        return { full: draw(0, 2000), oneLine: Math.min(...Array.from({ length: 10 }, (_, n) => draw(n + 1, 2000))) };
      };
      return Array.from({ length: 9 }, round).sort((a, b) => a.oneLine / a.full - b.oneLine / b.full)[4];
    },
    [status, chatter(2010)],
  );
  t.diagnostic(`a full draw takes ${full.toFixed(1)} ms, a new line ${oneLine.toFixed(1)} ms`);
  assert.ok(oneLine <= full / 10, `${oneLine} ms against ${full} ms`);
});

test("the scrollbar shows when needed and follows thumb and track; an idle heartbeat leaves it alone", async (t) => {
  const { alder, page } = await meet(t);
  const thumb = page.locator(".mirelan-scroll-thumb >> visible=true");
  const tenthsScrolled = () =>
    page.$eval("#log", (log) => Math.round((10 * log.scrollTop) / (log.scrollHeight - log.clientHeight)));
  assert.equal(await thumb.count(), 0);

  alder.meddle.history = () => chatter(500);
  await thumb.waitFor();
  assert.equal(await tenthsScrolled(), 10);
  assert.equal((await thumb.boundingBox()).height, 26);

  const log = await page.locator("#log").boundingBox();
  const onTrack = (share) => [log.x + log.width - 4, log.y + share * log.height];
  await page.mouse.click(...onTrack(0.5));
  await becomes(tenthsScrolled, 5);
  await thumb.hover();
  await page.mouse.down();
  await page.mouse.move(...onTrack(0.2));
  await page.mouse.up();
  await page.mouse.move(...onTrack(0.9));
  await alder.heartbeat();
  assert.equal(await tenthsScrolled(), 2);
});
