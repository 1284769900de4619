// What the configuration table handlers reach in the owner of the application tables (multichannel
// routing). The owner installs its object at start-up (controller/installed.h). Main thread only.
#pragma once

#include "controller/installed.h"

namespace config_rows {
class ApplicationInstanceConfigRecord;
class ApplicationPathConfigRecord;
class ApplicationPathMemberConfigRecord;
}  // namespace config_rows
class QVOCtrlBlock;

// The application tables (29 instances, 30 paths, 31 path members) of the multichannel routing; their
// rows are traced and dropped by default.
class ApplicationTables {
  public:
    virtual ~ApplicationTables() = default;
    virtual void ConfigureApplicationInstance(QVOCtrlBlock& block,
                                              const config_rows::ApplicationInstanceConfigRecord& record);
    virtual void ConfigureApplicationPath(QVOCtrlBlock& block,
                                          const config_rows::ApplicationPathConfigRecord& record);
    virtual void ConfigureApplicationPathMember(QVOCtrlBlock& block,
                                                const config_rows::ApplicationPathMemberConfigRecord& record);
};

QVO_SEAM(ApplicationTables)
