// The admin tool's messages (class 133) reach the operations subsystem's admin channel, and a fresh model
// starts the 30-second process status timer.
#pragma once

class OperationsIntake;
class QVOInput;

bool RegisterAdminMessageIntake(QVOInput& input);
// The operations intake of the programs: the process status timer of a fresh model (capture keeps the
// interface's defaults).
OperationsIntake& ProcessStatusOperationsIntake();
