/*
 * Runs the relay's installer first, then the registration's, each with no result to check.
 */
#include "kqwide/qex_registration/zelvo_install.h"

#include "kqwide/qex_registration/qex_registration.h"
#include "zelvo/wuj/wuj_relay.h"

void InstallZelvoPublishing() {
    InstallWujRelay();
    qex_registration::InstallServiceRegistration();
}
