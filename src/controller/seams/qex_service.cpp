/*
 * Defines the QexService seam whose interface and do-nothing defaults the header declares.
 */
#include "controller/seams/qex_service.h"

QVO_SEAM_DEFINE(QexService)
