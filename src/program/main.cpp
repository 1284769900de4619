// Program entry of qvo-tvl and qvo-tdm (QVO_FLAVOUR_TVL / QVO_FLAVOUR_TDM): the command line is the
// QVOMain command, run by the interpreter, which afterwards reads console commands until quit or the
// end of input.
#include "config/config_tables.h"
#include "config/config_tables_flavour.h"
#include "controller/controller_seams.h"
#include "controller/global_information.h"
#include "controller/qvo_main.h"
#include "foundation/command/reader.h"
#include "intake/qvo_input.h"
#include "model/peripheral/peripheral_config_services.h"

namespace {

// A command line that failed to parse or validate ends the process with this code (help ends with 0).
constexpr int kCommandLineErrorExitCode = 2;

}  // namespace

int main(int argc, char** argv) {
    int parsed = 0;
    config_tables::EnableFlavourTables();
    config_tables::InstallListeners();
    // Configuration rows passed on to the peripherals' QTFs (a QTF message sink comes with the QTF links).
    static PeripheralConfigServices peripheralConfigServices;
    SetPeripheralConfigTarget(&peripheralConfigServices);
    // The message intake QVOMain::Execute starts as its last step. It lives as long as the process and is
    // never destroyed: a state-send thread may still use it while the process ends.
    auto* intake = new QVOInput(*GetGlobalInformation());
    SetControllerIntake(intake);
    {
        Reader reader;
        QVOMain qvoMain(GetGlobalInformation());
        parsed = reader.RunMain(&qvoMain, argc, argv);
    }
    return parsed ? 0 : kCommandLineErrorExitCode;
}
