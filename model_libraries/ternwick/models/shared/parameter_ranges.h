// Ranges that several models' tables give their gains, angles and resistances.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

constexpr parameter_range gain_range = closed_range(-1000000.0, 1000000.0);
// Angles in radians, although the accepted range reads as degrees.
constexpr parameter_range angle_range = closed_open_range(-180.0, 180.0);
constexpr parameter_range positive_resistance_range = open_closed_range(0.0, largest_double);

}  // namespace corvane::tovask
