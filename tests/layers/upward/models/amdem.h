#pragma once
#include "framework/system_model_base.h"
