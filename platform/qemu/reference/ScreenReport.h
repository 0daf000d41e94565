// The report line of a dialog drawn on the graphics screen:
//   RESULT ref.Screen.Drawn by=<component> shown=<Blt status> picture=<bool>
//          [width= height=] texts=<n> missing-glyphs=<n> font=<status>
// sent once per dialog, when it is first drawn.
#pragma once

#include "platform/qemu/reference/DialogScreen.h"

VOID ReportScreenDrawn(const CHAR8 *Component, const ScreenDrawn &Drawn);
