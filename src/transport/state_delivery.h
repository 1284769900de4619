// Carries the records of a TransferBuilder between the two sides: over an XRB pipe (the state pipe of a
// starting side) or over the XRB process's state-transfer channel. The builder makes and checks the
// records; these functions only move them.
#pragma once

class TransferBuilder;
class XRBPipe;
class XRBPipeConnection;

// Each returns 1 when every record went (or, receiving, when the state was received and accepted), else 0.
int DeliverXRBPipe(TransferBuilder* builder, XRBPipe* pipe);
int ReceiveXRBPipe(TransferBuilder* builder, XRBPipeConnection* connection);
int DeliverXRBState(TransferBuilder* builder);
int ReceiveXRBState(TransferBuilder* builder);
