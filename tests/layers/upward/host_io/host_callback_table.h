#pragma once
#include "ternwick/ternwick_abi.h"
#include "framework/system_model_base.h"
