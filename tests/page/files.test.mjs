// Attachments: choosing, sending, previewing and saving.
import assert from "node:assert/strict";
import { test } from "node:test";

import { becomes } from "../support/programs.mjs";
import { leaflet, notes, picture, PICTURE_WIDTH, sound } from "../support/samples.mjs";
import { latch, meet } from "./person.mjs";

const MIB = 1024 * 1024;

const untyped = (content) => ({ name: "sample", mimeType: "application/octet-stream", buffer: Buffer.from(content) });

test("each kind of file is previewed under the policy", async (t) => {
  const { alder, birch, page } = await meet(t);
  for (const file of [notes, sound, leaflet, untyped([1, 0, 2]), picture]) await birch.sendFile(file);

  await becomes(() => page.$eval(".file-card img", (image) => image.naturalWidth), PICTURE_WIDTH);
  await becomes(() => page.$eval(".file-card audio", (audio) => audio.duration), 10);
  await alder.sees(".file-card pre", notes.buffer.toString());
  await alder.sees(".file-meta", "application/octet-stream");
  await page.waitForSelector("iframe[title='map.pdf'][src^='data:application/pdf;base64,']");

  await page.getByLabel("Open peak.png").click();
  await alder.hasFocusOn("#lightbox-close");
  await page.click("#lightbox-img");
  assert.ok(await page.isVisible("#lightbox"));
  await page.mouse.click(5, 300);
  await alder.sees("#lightbox");

  await page.click("#status-btn");
  await alder.sees(".file-card");
  await page.click("#channels button");
  await alder.sees(".file-card > button:last-child", ...Array(5).fill("save"));
  assert.equal(alder.callsOf("attachment_preview").length, 5);
});

test("a chosen file is previewed by its type or content, up to 8 MiB", async (t) => {
  const { alder, birch, page } = await meet(t);
  const cases = [
    [untyped("é".repeat(512)), "1.0 KB", "pre"],
    [untyped(`a${"é".repeat(MIB / 2)}`), "1.0 MB", "pre"],
    [untyped("text\0"), "5 B", ".file-meta"],
    [untyped(Buffer.alloc(1023, 0xff)), "1023 B", ".file-meta"],
    [sound, "78.2 KB", "audio"],
    [untyped(Buffer.alloc(8 * MIB, Buffer.from([0, 1, 127, 128, 255]))), "8.0 MB", ".file-meta"],
  ];
  for (const [file, size, preview] of cases) {
    await page.setInputFiles("#file", file);
    await alder.sees("#pending-preview .file-label", `${file.name}  ${size}`);
    assert.ok(await page.isVisible(`#pending-preview > ${preview}`), size);
  }

  await page.setInputFiles("#file", untyped(Buffer.alloc(8 * MIB + 1)));
  await alder.sees("#chat-error", "file is larger than 8 MiB");
  await page.click("#pending-send");
  await alder.sees("#pending-file");
  assert.ok(Buffer.from(alder.callsOf("send_file")[0].data, "base64").equals(cases.at(-1)[0].buffer));
  assert.equal((await birch.hears("sample")).file_size, 8 * MIB);
});

test("a file stays pending until it is sent or removed", async (t) => {
  const { alder, birch, page } = await meet(t);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#attach-btn")]);
  await chooser.setFiles(picture);
  await alder.hasFocusOn("#pending-send");

  await page.click("#pending-preview .preview-open");
  await page.keyboard.press("Escape");
  await alder.sees("#lightbox");
  assert.ok(await page.isVisible("#pending-file"));
  await page.keyboard.press("Escape");
  await alder.sees("#pending-file");

  await page.setInputFiles("#file", picture);
  const answer = latch();
  alder.meddle.send_file = () => answer;
  await page.click("#pending-send");
  await alder.say("typed meanwhile");
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("button:disabled").count(), 4);
  answer.reject("not connected");
  await alder.sees("#chat-error", "not connected");
  assert.equal(await page.inputValue("#cmd"), "typed meanwhile");

  delete alder.meddle.send_file;
  await alder.say("  ");
  await birch.hears("peak.png");
  await page.waitForSelector(".mine .preview-open");
  await alder.sees("#pending-file");
});

test("a failed preview stays on its own card, and is asked for again", async (t) => {
  const { alder, birch, page } = await meet(t);
  alder.meddle.attachment_preview = () => Promise.reject("bad local file");
  await birch.sendFile(picture);
  await birch.say("after the picture");
  await alder.sees(".file-card .error, .msg .bubble", "bad local file", "after the picture");
  await alder.sees("#chat-error");

  delete alder.meddle.attachment_preview;
  await birch.say("and a redraw");
  await page.waitForSelector(".preview-open");
  await alder.sees(".file-card .error");
});

test("a blocked file cannot be seen or saved, and only a real failure to save is shown", async (t) => {
  const { alder, birch, page } = await meet(t);
  alder.meddle.attachment_preview = async (answer) => {
    const preview = await answer();
    return preview.kind === "image" ? { ...preview, blocked: true, scan: "a known threat" } : preview;
  };
  await birch.sendFile(picture);
  await birch.sendFile(notes);
  await alder.sees(".scan.blocked, .file-card img, .file-card :disabled", "blocked: a known threat", "save");

  for (const [failure, shown] of [
    ["save cancelled", []],
    ["the disk is full", ["the disk is full"]],
  ]) {
    alder.meddle.save_attachment = () => Promise.reject(failure);
    await page.click(".file-card button:enabled");
    await alder.heartbeat();
    await alder.sees("#chat-error", ...shown);
  }
  assert.equal(alder.callsOf("save_attachment")[0].name, "route.txt");
});
