/*
 * Holds the QVO_SEAM_DEFINE expansion for QexService and no other code.
 */
#include "controller/qex_service.h"

QVO_SEAM_DEFINE(QexService)
