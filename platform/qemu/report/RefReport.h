// The reference platform's report lines: the harness's RESULT lines
// (platform/qemu/report/Report.h) under the name "ref.<Component>.<Operation>".
// No password ever goes into a line; the callers report lengths and outcomes
// only.
#pragma once

#include "platform/qemu/report/Report.h"

class RefReport : public ReportLine {
 public:
  // Name is "<Component>.<Operation>"; the line starts "RESULT ref.<Name>".
  explicit RefReport(const CHAR8 *Name) : ReportLine("ref.", Name) {}
};
