// Prints as JSON, for each page of a PDF, the annotations pdf.js reads
// (kind, rectangle, quads) and its text items (string, origin, width), so
// that the tests can see where a third reader places the notes.
//   node pdfjs_annotations.js FILE.pdf
const pdfjs = require("/usr/share/javascript/pdf/build/pdf.js");
pdfjs.GlobalWorkerOptions.workerSrc = "/usr/share/javascript/pdf/build/pdf.worker.js";
const fs = require("fs");

(async () => {
  const data = new Uint8Array(fs.readFileSync(process.argv[2]));
  const doc = await pdfjs.getDocument({ data, disableFontFace: true, verbosity: 0 }).promise;
  const pages = [];
  for (let n = 1; n <= doc.numPages; ++n) {
    const page = await doc.getPage(n);
    const annots = await page.getAnnotations();
    const text = await page.getTextContent();
    pages.push({
      annotations: annots.map((a) => ({
        subtype: a.subtype,
        rect: a.rect,
        quads: (a.quadPoints || []).map((q) => q.map((p) => [p.x, p.y])),
      })),
      text: text.items.map((i) => ({ str: i.str, x: i.transform[4], y: i.transform[5], width: i.width })),
    });
  }
  process.stdout.write(JSON.stringify(pages));
})().catch((e) => {
  process.stderr.write(String(e) + "\n");
  process.exit(1);
});
