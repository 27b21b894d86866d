#include "framework/system_model_base.h"
#include "models/amdem.h"
#include "missing.h"
