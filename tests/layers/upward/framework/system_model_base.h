#pragma once
#include "ternwick/ternwick_abi.h"
#include "models/amdem.h"
