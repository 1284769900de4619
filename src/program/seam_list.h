// The programs' list of every seam with its state (src/program/seam_list.cpp).
#pragma once

#include <vector>

#include "controller/seams/installed.h"

const std::vector<SeamState>& ProgramSeams();
