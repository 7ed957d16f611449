// Small files of each kind that the page previews.

const file = (name, mimeType, content) => ({ name, mimeType, buffer: Buffer.from(content) });

export const PICTURE_WIDTH = 48;
export const picture = file(
  "peak.png",
  "image/png",
  Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAADAAAAAgCAMAAABjCgsuAAAAA1BMVEUnQ1rKksmTAAAAFUlEQVQ4y2NgGAWjYBSMglEwCjABAAYgAAGBkEZAAAAAAElFTkSuQmCC",
    "base64",
  ),
);

export const notes = file("route.txt", "text/plain", "keep left of the cairn\n".repeat(40));

export const leaflet = file(
  "map.pdf",
  "application/pdf",
  `%PDF-1.4
1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj
2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj
3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100]>> endobj
trailer <</Root 1 0 R>>
%%EOF
`,
);

export const sound = file("wind.wav", "audio/wav", silence(10));

/** 8 kHz, 8 bits, one channel. */
function silence(seconds) {
  const wave = Buffer.alloc(44 + 8000 * seconds, 128);
  wave.write("RIFF....WAVEfmt ");
  wave.write("10000000" + "0100" + "0100" + "401f0000" + "401f0000" + "0100" + "0800", 16, "hex");
  wave.write("data", 36);
  wave.writeUInt32LE(wave.length - 8, 4);
  wave.writeUInt32LE(wave.length - 44, 40);
  return wave;
}
