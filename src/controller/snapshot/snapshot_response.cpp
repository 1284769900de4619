/*
 * Describes the response's members once, in a function-local static whose initialization C++ makes
 * thread-safe. The order of the AddField calls is the order of the JSON members.
 */
#include "controller/snapshot/snapshot_response.h"

const QEX::PayloadFieldList& SnapshotResponse::GetFieldList() const {
    static const QEX::PayloadFieldList list = [] {
        QEX::PayloadFieldList fields("SnapshotResponse");
        fields.AddField("requestId", &SnapshotResponse::GetRequestId);
        fields.AddField("returnCode", &SnapshotResponse::GetReturnCode);
        return fields;
    }();
    return list;
}
