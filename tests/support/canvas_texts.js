// Notes every text a canvas of the page draws from now on (window.__bwCanvasTexts), for the look
// probe (tests/support/look_probe.js) to judge: the text, the box the scene fitted it to (the
// context's bwTextBox while it draws), its ink as the engine measures it in the font it is drawn
// in, and the canvas's size and transform, so the ink can be placed on the canvas. While
// window.__bwCanvasTextsHidden is set, the canvases draw no text at all.
() => {
  window.__bwCanvasTexts = [];
  if (window.__bwCanvasWrapped) return;
  window.__bwCanvasWrapped = true;
  const kinds = [globalThis.CanvasRenderingContext2D, globalThis.OffscreenCanvasRenderingContext2D].filter(Boolean);
  for (const Kind of kinds) {
    for (const name of ['fillText', 'strokeText']) {
      const draw = Kind.prototype[name];
      Kind.prototype[name] = function noted(text, x, y, ...rest) {
        // The same picture without its texts, to tell their ink from what lies under it.
        if (window.__bwCanvasTextsHidden) return undefined;
        try {
          const m = this.measureText(text);
          const t = this.getTransform();
          // The ink relative to the pen at (x, y) for the alignment and baseline set now.
          window.__bwCanvasTexts?.push({
            text: String(text), x, y, font: this.font,
            ink: { left: x - m.actualBoundingBoxLeft, right: x + m.actualBoundingBoxRight,
              top: y - m.actualBoundingBoxAscent, bottom: y + m.actualBoundingBoxDescent },
            box: this.bwTextBox ? { ...this.bwTextBox } : null,
            canvas: { w: this.canvas.width, h: this.canvas.height },
            transform: [t.a, t.b, t.c, t.d, t.e, t.f],
          });
        } catch (e) {
          window.__bwCanvasTexts?.push({ text: String(text), error: String(e?.message ?? e) });
        }
        return draw.call(this, text, x, y, ...rest);
      };
    }
  }
}
