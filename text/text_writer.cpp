/*
 * Writes text runs and stroked lines as PDF content-stream operators into the open page, and
 * measures text using the font's glyph widths. DrawText sets font, size, rendering mode, scaling
 * and fill colour, then splits the run at line feeds, alternating ShowLine and NextLine. Both open
 * a text object only when the writer is not already in text state (BeginText, which writes the
 * text matrix). They write leading and spacings once per text object or leading change, tracked by
 * paramsWritten_. Each shown line advances textMatrix.e by its width, so a run without a position
 * continues where the last ended, and lineMatrix keeps the current line's start for the next line
 * feed.
 */
#include "text_writer.h"

#include "identity_text.h"

namespace text {

// Example: "a\n\nb\n" gives "a", "", "b". After the last line feed start equals size, so the loop
// stops without an empty fourth line. An empty string gives no lines.
std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < s.size() && lines.size() < kMaxMeasuredLines) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    lines.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

float StringWidth(const FontRecord& font, const TextState& ts, std::string_view s, float size) {
  // CID-kind fonts are not measured here and always give 0.
  if (font.kind == kCid) return 0;
  float width = 0;
  // Widths are in thousandths of the size: a glyph width of 500 at size 12 adds 6, plus character
  // spacing. Identity fonts are measured per decoded code point, other fonts per byte through
  // their width table. Word spacing is added only for code 32.
  if (font.identity) {
    for (char32_t c : DecodeUtf8(s)) {
      width += static_cast<float>(IdentityCharWidth(font, c)) * size / 1000.0f + ts.charSpacing;
      if (c == 32) width += ts.wordSpacing;
    }
    // The sum is scaled by horizontal scaling and the matrix's x scale a only.
    return width * ts.horizontalScaling * ts.textMatrix.a;
  }
  for (unsigned char b : s) {
    width += static_cast<float>(font.widths[b]) * size / 1000.0f + ts.charSpacing;
    if (b == 32) width += ts.wordSpacing;
  }
  return width * ts.horizontalScaling * ts.textMatrix.a;
}

int MeasureWidth(const FontRecord& font, const TextState& ts, std::string_view s, float size) {
  int widest = 0;
  for (std::string_view line : SplitLines(s)) {
    // Each line's width is truncated to int before taking the widest.
    int w = static_cast<int>(StringWidth(font, ts, line, size));
    if (w > widest) widest = w;
  }
  return widest;
}

int MeasureHeight(std::string_view s, int size) {
  size_t n = SplitLines(s).size();
  // Example: "a\nb" at size 10 gives 2 × (10 + 4) = 28. One line, or an empty text (zero lines),
  // gives just 10.
  return n <= 1 ? size : static_cast<int>(n) * (size + 4);
}

void SetColourFromValue(pdf::Writer& w, GraphicsStack& g, ColourTarget target, uint32_t colour) {
  // The low byte is red: 0x332211 gives r = 0x11/255, g = 0x22/255, b = 0x33/255.
  float r = static_cast<float>(colour & 0xFF) / 255.0f;
  float gr = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  g.SetColour(w, target, ColourSpace::kRgb, r, gr, b);
}

void TextWriter::WriteMatrix(pdf::Writer& w, GraphicsStack& g) {
  TextState& ts = g.textState();
  const Matrix& m = ts.textMatrix;
  w.WriteFormatted("%f %f %f %f %f %f Tm ", {m.a, m.b, m.c, m.d, m.e, m.f});
  // Tm also starts the reader's line there, which the next line feed moves from.
  ts.lineMatrix = m;
}

// A new text object starts at the text cursor, so text continued after the object ended
// (or on a fresh page) lands where the engine's cursor says.
void TextWriter::BeginText(pdf::Writer& w, GraphicsStack& g) {
  // Inside an open text object nothing is written and the params flag is kept.
  if (w.contentState == pdf::ContentState::kText) return;
  w.WriteText("BT ");
  w.contentState = pdf::ContentState::kText;
  // Cleared so the next WriteParams writes the leading and spacings again inside the new object.
  paramsWritten_ = false;
  WriteMatrix(w, g);
}

void TextWriter::WriteParams(pdf::Writer& w, GraphicsStack& g) {
  if (paramsWritten_) return;
  const TextState& ts = g.textState();
  w.WriteFormatted("%f TL ", {ts.leading});
  if (ts.wordSpacing != 0) w.WriteFormatted("%f Tw ", {ts.wordSpacing});
  if (ts.charSpacing != 0) w.WriteFormatted("%f Tc ", {ts.charSpacing});
  paramsWritten_ = true;
}

void TextWriter::ShowLine(pdf::Writer& w, GraphicsStack& g, FontRecord* font, std::string_view s) {
  BeginText(w, g);
  WriteParams(w, g);
  if (font && font->identity) {
    // UTF-8 text becomes the font's two-byte codes.
    std::string codes = EncodeIdentity(*font, s);
    w.WriteChar('<');
    w.WriteHex(reinterpret_cast<const uint8_t*>(codes.data()), codes.size());
    w.WriteText("> Tj ");
  } else {
    w.WriteLiteralString(s.data(), s.size());
    w.WriteText(" Tj ");
  }
  TextState& ts = g.textState();
  // Rendering modes 4 to 7 add the text to the clipping path, which takes effect when the text
  // object ends, so the object is ended right after the show.
  if (ts.renderingMode > 3) GraphicsStack::EndText(w);
  // Advancing e by the shown width lets the next text without a position start after this one.
  // With no font record there is no advance.
  if (font) ts.textMatrix.e += StringWidth(*font, ts, s, ts.fontSize);
}

void TextWriter::NextLine(pdf::Writer& w, GraphicsStack& g) {
  TextState& ts = g.textState();
  // x returns to the line's start and y drops by the leading, mirroring what a line feed does in
  // the reader.
  ts.textMatrix.e = ts.lineMatrix.e;
  ts.textMatrix.f -= ts.leading;
  // Inside a text object the ' operator moves down by TL and shows an empty string. WriteParams
  // makes sure TL is written first, and lineMatrix.f follows the move.
  if (w.contentState == pdf::ContentState::kText) {
    ts.lineMatrix.f = ts.textMatrix.f;
    WriteParams(w, g);
    w.WriteText("() ' ");
    return;
  }
  // Outside a text object, for instance after a clipping mode ended it, BeginText writes the
  // already moved matrix, which also sets lineMatrix.
  BeginText(w, g);
  WriteParams(w, g);
  w.WriteText("() Tj ");
}

void TextWriter::DrawText(pdf::Writer& w, GraphicsStack& g, FontTable& fonts, const Run& run) {
  // Both matrices move to the given point. An open object only needs a new Tm; a closed one gets
  // it from BeginText.
  if (run.setPosition) {
    TextState& ts = g.textState();
    ts.textMatrix.e = ts.lineMatrix.e = run.x;
    ts.textMatrix.f = ts.lineMatrix.f = run.y;
    if (w.contentState == pdf::ContentState::kText)
      WriteMatrix(w, g);
    else
      BeginText(w, g);
  }

  BeginText(w, g);
  // The font resource is named F followed by the font index and is marked as used in the table.
  w.WriteFormatted("/F%s%d %f Tf ", {"", run.fontIndex, run.size});
  fonts.MarkUsed(run.fontIndex);
  TextState& ts = g.textState();
  ts.fontIndex = run.fontIndex;
  ts.fontSize = run.size;
  // Leading always equals the current size; a change forces the params to be written again.
  if (ts.leading != run.size) {
    ts.leading = run.size;
    paramsWritten_ = false;
  }

  // Tr and Tz are written only when they differ from the text state. Tz is in percent, so a
  // scaling of 0.8 writes 80.
  if (ts.renderingMode != run.renderMode) {
    ts.renderingMode = run.renderMode;
    w.WriteFormatted("%d Tr ", {run.renderMode});
  }
  if (ts.horizontalScaling != run.horizontalScaling) {
    ts.horizontalScaling = run.horizontalScaling;
    w.WriteFormatted("%f Tz ", {run.horizontalScaling * 100.0f});
  }

  SetColourFromValue(w, g, ColourTarget::kFill, run.colour);

  FontRecord* font = fonts.at(run.fontIndex);
  std::string_view rest = run.text;
  size_t feed;
  // Each piece before a line feed is shown, then NextLine moves down a line.
  while ((feed = rest.find('\n')) != std::string_view::npos) {
    ShowLine(w, g, font, rest.substr(0, feed));
    NextLine(w, g);
    rest.remove_prefix(feed + 1);
  }
  // "a\n" shows "a" and moves down, with no empty show after it. "a\nb" also shows "b". A text
  // with no line feed is always shown, even when empty.
  if (!rest.empty() || run.text.find('\n') == std::string_view::npos) ShowLine(w, g, font, rest);
}

bool TextWriter::DrawLine(pdf::Writer& w, GraphicsStack& g, float x1, float y1, float x2, float y2,
                          float width, uint32_t colour) {
  // When the state cannot be saved nothing is drawn. The restore afterwards keeps the stroke
  // colour and width from leaking into later drawing.
  if (!g.Save(w)) return false;
  SetColourFromValue(w, g, ColourTarget::kStroke, colour);
  g.SetLineWidth(w, width);
  g.MoveTo(w, x1, y1);
  g.LineTo(w, x2, y2);
  g.StrokePath(w);
  g.Restore(w);
  return true;
}

} // namespace text
