// The KVQ sessions' view of the configuration: which (MRD, peripheral) pairs are members of an application
// path, from the control block's application tables, and the MRD's default skill group that an agent
// without a membership in the MRD joins. Main thread only.
#pragma once

namespace app_paths {

// Installs the provider of the KVQ session configuration.
void InstallKVQSessionConfiguration();

}  // namespace app_paths
