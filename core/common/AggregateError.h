#pragma once

// AggregateError lives with the other failure types; this header names it for its users.
#include "core/common/KovraErrors.h"
