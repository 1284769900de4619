/*
 * Picks the shared routes out of the provider's configured ones, skipping null entries and keeping
 * their order.
 */
#include "statistics/kq_statistics/kq_routes.h"

QVO_SEAM_DEFINE(KQRoutes)

std::vector<KQRoute*> SharedKQRoutes(QVOCtrlBlock& block) {
    std::vector<KQRoute*> shared;
    for (KQRoute* route : GetKQRoutes().ConfiguredRoutes(block))
        if (route != nullptr && route->IsShared()) shared.push_back(route);
    return shared;
}
