// Where the objects of a peripheral's configuration tables find the tables of the peripheral they name (a
// transferred dialed number, plan item, trunk, trunk group or monitor files itself there again). The
// peripheral model installs its owner at start-up (controller/seams/installed.h); the default knows no
// tables, and an object without tables stays unfiled. Main thread only.
#pragma once

#include "controller/seams/installed.h"

class PeripheralBase;
class PeripheralTables;

class PeripheralTablesOwner {
  public:
    virtual ~PeripheralTablesOwner() = default;
    // The tables the peripheral keeps, or none.
    virtual PeripheralTables* TablesOf(PeripheralBase& /*peripheral*/) { return nullptr; }
};

QVO_SEAM(PeripheralTablesOwner)
