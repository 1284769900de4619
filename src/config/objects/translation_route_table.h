// What the translation-route table handler hands to the routing subsystem, which keeps the translation
// routes: each row with its operation. The default traces the row. Installed at start-up
// (controller/seams/installed.h). Main thread only.
#pragma once

#include "config/rows/central_rows.h"
#include "controller/seams/installed.h"

class QVOCtrlBlock;

class TranslationRouteTable {
  public:
    virtual ~TranslationRouteTable() = default;
    virtual void ConfigureTranslationRoute(QVOCtrlBlock& block,
                                           const config_rows::TranslationRouteConfigRecord& record);
};

// The programs install the routing client's translation routes (InstallTranslationRoutes); without it the
// default traces the row (tests install doubles).
QVO_SEAM(TranslationRouteTable)
