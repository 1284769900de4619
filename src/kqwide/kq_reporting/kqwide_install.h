// The install function of the jobs over the whole model: the registry values that reach the QTF blocks and
// the peripherals, the controller timers' handlers, router time and daily data (with the statistics' daily
// data calendar over them), and the KQ-wide half-hour statistics. The program entry calls it once at
// start-up, before the CTI clients (the KQ-wide statistics hear the partner's status first); `tvlForm` is
// false in qvo-tdm.
#pragma once

void InstallKQWideJobs(bool tvlForm);
