#pragma once
// The schedule's two rules that a frame alone does not show, for the tests.
#include <cstdint>

#include "main/frame.h"

// The row on which the name logo is centred in orders 1 and 2; sets the slide's start.
int32_t frame_name_logo_row(ScheduleState* schedule, uint32_t order, uint32_t row, int32_t now);
// Whether the quit picture is drawn in a frame of orders 6 to 9.
bool frame_quit_picture_due(const ScheduleState* schedule, uint32_t order, uint32_t row);
