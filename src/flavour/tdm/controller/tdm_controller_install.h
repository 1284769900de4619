// The TDM forms of the controller block: its maintenance mode, its configuration request and table
// handling, its requests and notices to the central controller, and the node-manager handler's texts.
// Called by qvo-tdm's entry after the common installs.
#pragma once

void InstallTdmControllerForms();
