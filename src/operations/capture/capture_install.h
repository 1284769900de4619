// Installs message capture in the program: the capture reader of playback, the output stream that the
// send path hands every sent message to, and the exit handler that lets
// every capture write what it has queued and close its files when the process ends.
#pragma once

void InstallCapture();
