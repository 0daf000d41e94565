#include "platform/qemu/reference/ScreenReport.h"

#include "platform/qemu/report/RefReport.h"

VOID ReportScreenDrawn(const CHAR8 *Component, const ScreenDrawn &Drawn) {
  RefReport Line("Screen.Drawn");
  Line.Text("by", Component).Status("shown", Drawn.Shown).Boolean("picture", Drawn.Picture);
  if (Drawn.Picture) Line.Unsigned("width", Drawn.PictureWidth).Unsigned("height", Drawn.PictureHeight);
  Line.Unsigned("texts", Drawn.Text.Texts).Unsigned("missing-glyphs", Drawn.Text.MissingGlyphs).Status("font", Drawn.Text.Font);
  Line.Send();
}
