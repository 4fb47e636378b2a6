#pragma once
// The OrbUTILS unit: files and folders, item id lists, text and time functions.
#include "orb/orb_files.h"
#include "orb/orb_shell_ids.h"
#include "orb/orb_text.h"
#include "orb/orb_time.h"
