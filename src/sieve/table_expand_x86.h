// The x86-64 ways of expanding segments into the table.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include "table_expand.h"

// The AVX2 way, where this build has it and the processor runs it; else nullptr.
expander avx2_expander();
